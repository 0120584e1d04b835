/*
 * Builds the match live activity's views outside the Dynamic Island from the context's state and
 * the drawing environment. The full view uses a compact 50-point row when the leaderboard is empty
 * and a 100-point two-column block otherwise, then adds a progress bar only when a total of rounds
 * is known. The small view fits the same state onto one icon and two lines, with a fixed icon and
 * tint. The two chooser views send each drawing to one of these by system version and activity
 * family. The helpers in namespace extension are also used by the island builders.
 */
#include "extension/match_views.h"

#include "platform/ui/elements.h"

using namespace ui;

namespace extension {

// Compares the environment's system version, not the running system's, with 18.0.0; the tests set
// it so that 17.4 gets the full view while 18.0 and 26.0 get the chooser.
bool offersActivityFamilies() {
  return EnvironmentValues::current().systemVersion() >=
         foundation::OperatingSystemVersion{18, 0, 0};
}

// Only exactly 1 takes the singular: 0, 2 and negative totals all read rounds.
std::string roundsWord(int64_t totalRounds) { return totalRounds == 1 ? "round" : "rounds"; }

std::string iconFor(ColorScheme scheme) {
  return scheme == ColorScheme::dark ? "KourtlyIconOnDark" : "KourtlyIconOnLight";
}

// Dark scheme: black at 0.47 opacity; light: white at 0.83.
Color backgroundTintFor(ColorScheme scheme) {
  return scheme == ColorScheme::dark ? Color::black().opacity(0.47) : Color::white().opacity(0.83);
}

}  // namespace extension

namespace {

// compact is the layout with no leaderboard; full is the left column placed beside the
// leaderboard.
enum class Form { compact, full };

// Keeps the image's proportions inside a square of the given side.
View iconImage(const std::string& name, double side) {
  return Image(name)
      .resizable()
      .aspectRatio(ContentMode::fit)
      .frame({.width = side, .height = side});
}

// compact gives a 42-point icon and a bold headline title; full gives a 32-point icon, a semibold
// subheadline title and a trailing spacer. Either way the title may shrink to 70 percent to fit.
View headerRow(const std::string& title, ColorScheme scheme, Form form) {
  bool compact = form == Form::compact;
  Views row{iconImage(extension::iconFor(scheme), compact ? 42 : 32),
            Text(verbatim, title)
                .font(compact ? Font::headline().weight(FontWeight::bold)
                              : Font::subheadline().weight(FontWeight::semibold))
                .minimumScaleFactor(0.7)};
  if (!compact) row.push_back(Spacer(0));
  return HStack(VerticalAlignment::center, std::nullopt, std::move(row));
}

View roundsFigure(int64_t roundsPlayed, int64_t totalRounds, Form form) {
  bool compact = form == Form::compact;
  Views row{Image(systemName, "figure.tennis")
                .resizable()
                .aspectRatio(ContentMode::fit)
                .frame({.width = 28, .height = 28})
                .padding(Edges::trailing(), 8),
            Text("%lld", {roundsPlayed}).font(Font::title().weight(FontWeight::bold))};
  // A total of 1 or more shows the slash text, in title3 when compact and headline when full; any
  // other total falls to the two-line label.
  if (totalRounds >= 1) {
    row.push_back(
        Text("/%lld %@", {totalRounds, extension::roundsWord(totalRounds)})
            .font((compact ? Font::title3() : Font::headline()).weight(FontWeight::medium))
            .foregroundStyle(HierarchicalStyle::secondary));
  } else {
    auto label = [](const char* key) {
      return Text(key)
          .font(Font::caption().weight(FontWeight::medium))
          .foregroundStyle(HierarchicalStyle::secondary);
    };
    // The label lines sit with no spacing, 6 points from the number.
    row.push_back(VStack(HorizontalAlignment::leading, 0, {label("rounds"), label("played")})
                      .padding(Edges::leading(), 6));
  }
  // In the full form a trailing spacer closes the row; compact relies on the spacer between header
  // and figure in the row that holds both.
  if (!compact) row.push_back(Spacer(0));
  return HStack(VerticalAlignment::lastTextBaseline, 0, std::move(row));
}

// Shows the first four entries in the list's own order, numbered from 1 by position; points never
// decide the order. With six entries, the fifth and sixth are not drawn.
View leaderboardColumn(const std::vector<KourtAttributes::LeaderboardEntry>& leaderboard) {
  auto shown = static_cast<int64_t>(std::min<size_t>(leaderboard.size(), 4));
  Font rowFont = Font::subheadline().weight(FontWeight::medium);
  // The lambda holds its own copy of the vector, so each row reads from that copy when ForEach
  // calls it.
  View rows = ForEach(shown, [leaderboard, rowFont](int64_t i) {
    const auto& entry = leaderboard[static_cast<size_t>(i)];
    return HStack({Text("%lld.", {i + 1}).font(rowFont.monospaced()),
                   Text(verbatim, entry.name).font(rowFont).lineLimit(1), Spacer(0),
                   Text("%lldp", {entry.points}).font(rowFont.monospaced())});
  });
  // The trailing spacer pushes the rows to the top of the 100-point block.
  return VStack(HorizontalAlignment::leading, 4, {rows, Spacer(0)});
}

// Only called when totalRounds is 1 or more, so the division never meets zero.
View progressBar(int64_t roundsPlayed, int64_t totalRounds) {
  return GeometryReader([roundsPlayed, totalRounds](const GeometryProxy& geometry) {
           RoundedRectangle clip{6, RoundedCornerStyle::continuous};
           double width = geometry.size.width;
           // Multiplied before dividing, and left unclamped: more rounds than the total reach
           // past the track's end.
           double fill =
               width * static_cast<double>(roundsPlayed) / static_cast<double>(totalRounds);
           // Both bars are 12 high and clipped to the same 6-point continuous rounded rectangle;
           // the blue fill is drawn over the gray track from the leading edge.
           return ZStack(Alignment::leading, {Rectangle()
                                                  .fill(Color::gray().opacity(0.3))
                                                  .frame({.width = width, .height = 12})
                                                  .clipShape(clip),
                                              Rectangle()
                                                  .fill(Color::blue())
                                                  .frame({.width = fill, .height = 12})
                                                  .clipShape(clip)});
         })
      .frame({.height = 12});
}

}  // namespace

View KourtActivityView::body() const {
  const auto& state = context.state;
  // Read once and passed to the header icon and the tint, so both follow the same scheme.
  ColorScheme scheme = *colorScheme;
  View block;
  // An empty leaderboard chooses the compact layout; any entry at all switches to the two-column
  // one.
  if (state.leaderboard.empty()) {
    block = HStack(VerticalAlignment::lastTextBaseline, std::nullopt,
                   {headerRow(state.title, scheme, Form::compact), Spacer(0),
                    roundsFigure(state.roundsPlayed, state.totalRounds, Form::compact)})
                .frame({.height = 50});
  } else {
    View left = VStack(HorizontalAlignment::center, std::nullopt,
                       {headerRow(state.title, scheme, Form::full).padding(Edges::bottom(), 8),
                        roundsFigure(state.roundsPlayed, state.totalRounds, Form::full)
                            .frame({.maxWidth = infinity}),
                        Spacer(0)});
    block = HStack(VerticalAlignment::top, std::nullopt,
                   {left, leaderboardColumn(state.leaderboard).frame({.maxWidth = infinity})})
                .frame({.height = 100});
  }
  Views root{block};
  // The progress bar is added under the same total rule as the rounds text, so 0 or a negative
  // total leaves the root column with one child.
  if (state.totalRounds >= 1) root.push_back(progressBar(state.roundsPlayed, state.totalRounds));
  return VStack(HorizontalAlignment::leading, 10, std::move(root))
      .padding()
      .modifier(widgetkit::activityBackgroundTint(extension::backgroundTintFor(scheme)))
      .modifier(widgetkit::activitySystemActionForegroundColor(Color::gray()));
}

View KourtMainContentView::body() const {
  // The activity-family environment value exists from iOS 18 on; before, only the full view.
  if (extension::offersActivityFamilies()) {
    // The AnyView wrapper is its own node in the drawn tree, between this view and the chooser.
    return AnyView(KourtMainContentInternalView{.context = context});
  }
  return KourtActivityView{context};
}

// The switch has no default: any family other than small and medium leaves it and gets the full
// view below.
View KourtMainContentInternalView::body() const {
  switch (*activityFamily) {
    case widgetkit::ActivityFamily::small:
      return KourtWatchActivityView{context};
    case widgetkit::ActivityFamily::medium:
      return KourtActivityView{context};
  }
  // A family this extension does not name, also one that a later system adds.
  return KourtActivityView{context};
}

// Reads only the title and the round counts: the scheme, the leaderboard and the URL do not change
// what it draws.
View KourtWatchActivityView::body() const {
  const auto& state = context.state;
  Views rounds{Image(systemName, "figure.tennis")
                   .resizable()
                   .aspectRatio(ContentMode::fit)
                   .frame({.width = 12, .height = 12})};
  if (state.totalRounds >= 1) {
    rounds.push_back(Text("%lld", {state.roundsPlayed})
                         .font(Font::callout().weight(FontWeight::semibold))
                         .padding(Edges::trailing(), -2));
    rounds.push_back(Text("/%lld %@", {state.totalRounds, extension::roundsWord(state.totalRounds)})
                         .font(Font::caption().weight(FontWeight::medium))
                         .foregroundStyle(HierarchicalStyle::secondary));
  } else {
    rounds.push_back(
        Text("%lld", {state.roundsPlayed}).font(Font::caption().weight(FontWeight::semibold)));
    // With no total the label is one text, rounds played, rather than the two lines of the larger
    // views.
    rounds.push_back(Text("rounds played")
                         .font(Font::caption().weight(FontWeight::medium))
                         .foregroundStyle(HierarchicalStyle::secondary));
  }
  View lines = VStack(HorizontalAlignment::leading, 3,
                      {Text(verbatim, state.title)
                           .font(Font::footnote().weight(FontWeight::semibold))
                           .lineLimit(1)
                           .minimumScaleFactor(0.5),
                       HStack(VerticalAlignment::lastTextBaseline, 4, std::move(rounds))});
  return HStack(VerticalAlignment::center, 4, {iconImage("KourtlyIconOnLightSmall", 28), lines})
      .frame({.maxWidth = infinity, .alignment = Alignment::leading})
      .padding(8)
      .modifier(widgetkit::activityBackgroundTint(Color::components(0.11, 0.11, 0.13, 1.0)));
}
