// Kourtly's default bundle. On start it logs the launch, the app's own modules it can reach and
// every URL it hears; later versions show each module at work.
const ownModules = ["LiveActivityControl", "VxAccessibility", "VxAlarmKit", "VxCloudSync"];

console.log("Kourtly bundle: loaded");

linking.addListener((url) => {
  console.log("Kourtly bundle: heard URL " + url);
});

registerRootComponent("main", (launchOptions) => {
  console.log(
    "Kourtly bundle: launched" +
      (launchOptions ? " with options " + JSON.stringify(launchOptions) : " without options"));
  const reached = ownModules.filter((name) => {
    try {
      requireModule(name);
      return true;
    } catch (error) {
      console.error("Kourtly bundle: " + error.message);
      return false;
    }
  });
  console.log("Kourtly bundle: modules reached: " + reached.join(", "));
  return { screen: "Home", modules: reached };
});
