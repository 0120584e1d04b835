// Kourtly's default bundle. On start it logs the launch, the app's own modules it can reach and
// every URL it hears, and shows the live activities at work.
const ownModules = ["LiveActivityControl", "VxAccessibility", "VxAlarmKit", "VxCloudSync"];

console.log("Kourtly bundle: loaded");

linking.addListener((url) => {
  console.log("Kourtly bundle: heard URL " + url);
});

registerRootComponent("main", (launchOptions) => {
  console.log(
    "Kourtly bundle: launched" +
      (launchOptions ? " with options " + JSON.stringify(launchOptions) : " without options"));
  const reached = ownModules.filter((name) => moduleNamed(name) !== null);
  console.log("Kourtly bundle: modules reached: " + reached.join(", "));
  showLiveActivities();
  showAccessibility();
  showAlarms();
  showBackupFiles();
  showRecordSync();
  return { screen: "Home", modules: reached };
});

// The default bundle's own lines.
function log(text) {
  console.log("Kourtly bundle: " + text);
}

// The native module of that name, or null (the failure reported) when the app has none.
function moduleNamed(name) {
  try {
    return requireModule(name);
  } catch (error) {
    console.error("Kourtly bundle: " + error.message);
    return null;
  }
}

// The live activities at work, for the default bundle: call showLiveActivities() once the bundle
// has started (e.g. from the root component). It ends what an earlier run left running, starts a
// match with a small leaderboard, updates it, lists the running matches, starts a round timer
// and a second one that replaces it, and leaves the match and the newest timer running, so that
// `kourtly --show-activities` shows their lock-screen drawings and the next run finds them.
function showLiveActivities() {
  const liveActivities = moduleNamed("LiveActivityControl");
  if (!liveActivities) return;
  const titles = (list) => JSON.stringify(list.map((activity) => activity.title));
  const nowSeconds = () => Math.floor(Date.now() / 1000);

  log("live activities allowed: " + liveActivities.areActivitiesEnabled());
  log("matches left running by an earlier run: " + titles(liveActivities.getRunningActivities()));
  liveActivities.endActivity();
  liveActivities.endTimerActivity();

  // The ends run as tasks of their own; go on once the earlier matches are gone, so the list
  // below shows only what this run started.
  let waits = 0;
  const whenEarlierOnesEnded = (next) => {
    if (liveActivities.getRunningActivities().length === 0 || ++waits > 40) {
      next();
    } else {
      setTimeout(() => whenEarlierOnesEnded(next), 50);
    }
  };

  whenEarlierOnesEnded(() => {
    const start = nowSeconds();
    const match = (roundsPlayed, leaderboard) => ({
      startTime: start,
      endTime: start + 2 * 60 * 60,
      title: "Tuesday Club Night",
      roundsPlayed,
      totalRounds: 8,
      widgetUrl: "kourtly://match/club-night",
      leaderboard,
    });
    log("startActivity answered " + liveActivities.startActivity(match(0, [
      { name: "Ana", points: 0 },
      { name: "Ben", points: 0 },
      { name: "Cleo", points: 0 },
    ])));
    log("updateActivity answered " + liveActivities.updateActivity(match(3, [
      { name: "Cleo", points: 31 },
      { name: "Ana", points: 27 },
      { name: "Ben", points: 19 },
    ])));
    log("running matches: " + titles(liveActivities.getRunningActivities()));

    const timer = (roundNumber) => ({
      timerEndTime: nowSeconds() + 12 * 60,
      roundNumber,
      tournamentName: "Tuesday Club Night",
      widgetUrl: "kourtly://timer/round-" + roundNumber,
    });
    log("startTimerActivity (round 4) answered " + liveActivities.startTimerActivity(timer(4)));
    log("startTimerActivity (round 5, replaces round 4) answered " +
        liveActivities.startTimerActivity(timer(5)));
    log("a start with a bad parameter answered " +
        liveActivities.startTimerActivity({ ...timer(6), roundNumber: 5.5 }));
    log("left running: the match and the round 5 timer");
  });
}

// The high-contrast setting, for the default bundle: reads it and logs each change it hears
// (`kourtly --set-contrast high` switches Increase Contrast on the device).
function showAccessibility() {
  const accessibility = moduleNamed("VxAccessibility");
  if (!accessibility) return;
  log("high contrast: " + accessibility.isSystemHighContrastEnabled());
  accessibility.addListener("onHighContrastChanged", (event) => {
    log("high contrast changed: " + JSON.stringify(event));
  });
}

// System alarms, for the default bundle: asks for permission, schedules a short timer and a
// longer one, cancels the longer one and stops the short one, logging each answer.
function showAlarms() {
  const alarms = moduleNamed("VxAlarmKit");
  if (!alarms) return;
  (async () => {
    log("alarm permission: " + (await alarms.getAuthorizationState()));
    log("requestAuthorization answered " + (await alarms.requestAuthorization()));
    const short = await alarms.scheduleTimer({
      durationSeconds: 5,
      title: "Round 5 is over",
      stopButtonText: "Done",
    });
    log("scheduleTimer (5 s) answered " + short);
    const long = await alarms.scheduleTimer({ durationSeconds: 12 * 60 });
    log("scheduleTimer (12 min) answered " + long);
    log("cancelAlarm answered " + (await alarms.cancelAlarm(long)));
    log("stopAlarm answered " + (await alarms.stopAlarm(short)));
  })().catch((error) => console.error("Kourtly bundle: " + error.message));
}

// Backup files at work, for the default bundle: in the "documents" scope (the iCloud container's
// Documents folder, or the local documents folder without iCloud) it makes sure the backup
// directory exists, writes a backup, lists the backups, reads the backup back and deletes it,
// logging each answer; a rejection is logged with its code and message.
function showBackupFiles() {
  const cloud = moduleNamed("VxCloudSync");
  if (!cloud) return;
  const scope = "documents";
  const directory = "backups";
  const fileName = "club-night.json";
  const backup = JSON.stringify({
    match: "Tuesday Club Night",
    rounds: 8,
    players: ["Ana", "Ben", "Cleo"],
  });

  log("iCloud available: " + cloud.isCloudKitAvailable());
  cloud.ensureBackupDirectoryExists(directory, scope)
    .then((answer) => {
      log("ensureBackupDirectoryExists answered " + answer);
      return cloud.writeFile(directory, scope, fileName, backup);
    })
    .then((answer) => {
      log("writeFile answered " + answer);
      return cloud.getAllBackupFiles(directory, scope);
    })
    .then((files) => {
      const shown = files.map((file) => file.name + " (" + file.size + " bytes)");
      log("backups: " + JSON.stringify(shown));
      return cloud.readFile(directory, scope, fileName);
    })
    .then((text) => {
      log("readFile answered " + text);
      return cloud.deleteBackupFile(directory, scope, fileName);
    })
    .then((answer) => log("deleteBackupFile answered " + answer))
    .catch((error) => log("backup files failed: " + error.code + " " + error.message));
}

// The record sync at work, for the default bundle: it pushes a change set of the "modifications"
// table with created, updated and deleted rows, then pulls everything changed since 0 and pulls
// again from the first answer's timestamp (which finds nothing new), logging each answer; a
// rejection is logged with its code and message.
function showRecordSync() {
  const cloud = moduleNamed("VxCloudSync");
  if (!cloud) return;
  const row = (id, content) => ({ id, json_data: JSON.stringify(content) });
  const push = {
    lastPulledAt: 0,
    changes: {
      modifications: {
        created: [
          row("match-club-night", { title: "Tuesday Club Night", rounds: 8 }),
          row("player-cleo", { name: "Cleo", points: 31 }),
        ],
        updated: [row("player-ana", { name: "Ana", points: 27 })],
        deleted: ["match-last-week"],
      },
    },
  };
  const pull = (since) =>
    cloud.pullRecordChanges(JSON.stringify({ lastPulledAt: since, schemaVersion: 1 }));

  cloud.pushRecordChanges(JSON.stringify(push))
    .then((answer) => {
      log("pushRecordChanges answered " + JSON.stringify(answer));
      return pull(0);
    })
    .then((text) => {
      log("pullRecordChanges from 0 answered " + text);
      return pull(JSON.parse(text).timestamp);
    })
    .then((text) => log("pullRecordChanges from its timestamp answered " + text))
    .catch((error) => log("record sync failed: " + error.code + " " + error.message));
}
