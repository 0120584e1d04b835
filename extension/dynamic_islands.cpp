/*
 * Builds the Dynamic Islands of the match and round-timer activities from their contexts. Each
 * island has three expanded regions, leading, trailing and bottom, all at priority 0, plus compact
 * leading, compact trailing and minimal content, and a link made from the state's widget URL. The
 * match island's trailing text and bottom bar change with whether a total of rounds is known,
 * while its compact and minimal parts never read the state. The timer island's compact trailing
 * view compares the environment's date with the end time at each drawing.
 */
#include "extension/dynamic_islands.h"

#include "platform/foundation/url.h"
#include "platform/ui/elements.h"

using namespace ui;
using Region = widgetkit::DynamicIslandExpandedRegion;

namespace {

// The island always shows the icon drawn for dark backgrounds, stretched to its square.
View compactIcon() {
  return Image("KourtlyIconOnDark").resizable().frame({.width = 24, .height = 24});
}

// The same dark-background icon, kept in proportion inside its 24-point square; both expanded
// leading regions use it.
View fittedDarkIcon() {
  return Image("KourtlyIconOnDark")
      .resizable()
      .aspectRatio(ContentMode::fit)
      .frame({.width = 24, .height = 24});
}

// The trailing region of the expanded match island: a tennis figure, then either the played count
// and the slash total (3, /8 rounds), or, with no total, the count in title2 beside a two-line
// rounds played label.
View matchRounds(int64_t roundsPlayed, int64_t totalRounds) {
  Views row{Image(systemName, "figure.tennis")
                .resizable()
                .aspectRatio(ContentMode::fit)
                .frame({.width = 20, .height = 20})
                .padding(Edges::trailing(), 2)};
  auto dimmed = [](View text) {
    return text.font(Font::caption2().weight(FontWeight::medium))
        .foregroundStyle(HierarchicalStyle::secondary);
  };
  // A total of 0 or below counts as unknown, so 3 played of 0 shows 3 rounds played.
  if (totalRounds >= 1) {
    row.push_back(Text("%lld", {roundsPlayed}).font(Font::caption().weight(FontWeight::bold)));
    row.push_back(dimmed(Text("/%lld %@", {totalRounds, extension::roundsWord(totalRounds)})));
  } else {
    // The two label lines overlap by two points.
    row.push_back(HStack(
        VerticalAlignment::center, 2,
        {Text("%lld", {roundsPlayed}).font(Font::title2().weight(FontWeight::bold)),
         VStack(HorizontalAlignment::leading, -2, {dimmed(Text("rounds")), dimmed(Text("played"))})
             .padding(Edges::leading(), 2)}));
  }
  row.push_back(Spacer(0));
  return HStack(VerticalAlignment::lastTextBaseline, 0, std::move(row));
}

}  // namespace

widgetkit::DynamicIsland matchDynamicIsland(const KourtContext& context) {
  const auto& state = context.state;
  View title = HStack(
      VerticalAlignment::center, std::nullopt,
      {fittedDarkIcon(),
       VStack(HorizontalAlignment::leading, std::nullopt,
              {Text(verbatim, state.title).font(Font::caption().weight(FontWeight::medium))})});
  View progress;
  // With no total, progress stays a default View, which the tests see drawn as an EmptyView in the
  // bottom region.
  if (state.totalRounds >= 1) {
    // Values are passed unclamped, so 5 played of 4 gives the progress view a value of 5 and a
    // total of 4.
    progress = VStack(HorizontalAlignment::center, 8,
                      {ProgressView(static_cast<double>(state.roundsPlayed),
                                    static_cast<double>(state.totalRounds))
                           .progressViewStyle(ProgressViewStyle::linear)})
                   .padding(Edges::horizontal());
  }
  // One blue icon serves as both compact leading and minimal content, and compact trailing is
  // empty, so the compact and minimal island look the same for every state.
  View icon = compactIcon().foregroundColor(Color::blue());
  // Arguments after the regions are compact leading, compact trailing and minimal, in that order.
  return widgetkit::DynamicIsland({Region(Region::Position::leading, 0, title),
                                   Region(Region::Position::trailing, 0,
                                          matchRounds(state.roundsPlayed, state.totalRounds)),
                                   Region(Region::Position::bottom, 0, progress)},
                                  icon, EmptyView(), icon)
      .widgetURL(foundation::URL::make(state.widgetUrl));
}

View TimerCompactTrailingView::body() const {
  foundation::Date now = EnvironmentValues::current().date();
  const auto& end = context.state.timerEndTime;
  Font font = Font::caption().weight(FontWeight::semibold);
  // The comparison is strict, so at exactly the end time the orange 0:00 is shown.
  if (end > now) {
    return Text(TimerInterval{now, end}, {.countsDown = true, .showsHours = true})
        .font(font)
        .monospacedDigit()
        .frame({.width = 48});
  }
  return Text("0:00").font(font).monospacedDigit().foregroundColor(Color::orange());
}

// The leading region holds the tournament name on one line, the trailing region the round number,
// the bottom region the full countdown stretched to the width; the minimal content is an orange
// timer symbol.
widgetkit::DynamicIsland timerDynamicIsland(const TimerContext& context) {
  const auto& state = context.state;
  View leading =
      HStack(VerticalAlignment::center, std::nullopt,
             {fittedDarkIcon(), VStack(HorizontalAlignment::leading, std::nullopt,
                                       {Text(verbatim, state.tournamentName)
                                            .font(Font::caption().weight(FontWeight::medium))
                                            .lineLimit(1)})});
  View trailing = Text("Round %lld", {state.roundNumber})
                      .font(Font::caption())
                      .foregroundStyle(HierarchicalStyle::secondary);
  View bottom = View(TimerCountdownView{state.timerEndTime, Font::title3(), FontWeight::bold,
                                        Font::caption()})
                    .frame({.maxWidth = infinity});
  // The compact leading icon here is the stretched one from compactIcon, with no colour applied,
  // unlike the match island's blue one.
  return widgetkit::DynamicIsland({Region(Region::Position::leading, 0, leading),
                                   Region(Region::Position::trailing, 0, trailing),
                                   Region(Region::Position::bottom, 0, bottom)},
                                  compactIcon(), TimerCompactTrailingView{context},
                                  Image(systemName, "timer").foregroundColor(Color::orange()))
      .widgetURL(foundation::URL::make(state.widgetUrl));
}
