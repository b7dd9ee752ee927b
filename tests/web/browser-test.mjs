// The web build in Debian's Chromium (headless, WebGL 2 on SwiftShader), served on
// 127.0.0.1 only. Twice: a phone held upright (360x640, touch, device pixel ratio 2), where
// every button is tapped, and a desktop window (1280x720), where they are clicked. Each
// time a new player agrees to the terms, opens the showroom, buys a vehicle with coins,
// reloads the page as soon as IndexedDB holds it and finds the purchase (and the consent)
// kept, confirms the vehicle, picks Offroad and level 1, holds the gas pedal by touch (with the right arrow
// too on the phone: two fingers at once) and sees the vehicle speed up in state(); the
// canvas is drawn (its screenshot is not one colour) and the console has no error.
//
//   node tests/web/browser-test.mjs [BUILD_DIR] [OUT_DIR]
//
// BUILD_DIR defaults to build/web, OUT_DIR (the screenshots) to build/web-test. CHROMIUM
// names the browser (default: /usr/bin/chromium, else chromium on PATH).
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";
import { serve } from "./serve.mjs";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const buildDir = path.resolve(process.argv[2] || path.join(root, "build/web"));
const outDir = path.resolve(process.argv[3] || path.join(root, "build/web-test"));

export function findChromium() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  if (fs.existsSync("/usr/bin/chromium")) return "/usr/bin/chromium";
  for (const dir of (process.env.PATH || "").split(path.delimiter)) {
    for (const name of ["chromium", "chromium-browser"]) {
      const file = path.join(dir, name);
      if (fs.existsSync(file)) return file;
    }
  }
  throw new Error("no Chromium: install Debian's chromium or set CHROMIUM");
}

// WebGL through SwiftShader, Chromium's software GL, as on a machine without a GPU.
export const chromiumArgs = ["--use-gl=swiftshader", "--enable-unsafe-swiftshader", "--ignore-gpu-blocklist",
                             "--disable-background-networking", "--disable-component-update", "--disable-sync"];

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function until(what, probe, timeoutMs = 60000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = await probe();
    if (value) return value;
    if (Date.now() > end) throw new Error("timed out waiting for " + what);
    await sleep(100);
  }
}

// One player's visit, on a page of its own.
class Visit {
  constructor(page, setup) {
    this.page = page;
    this.setup = setup;
    this.errors = [];
    page.on("console", (m) => { if (m.type() === "error") this.errors.push("console: " + m.text()); });
    page.on("pageerror", (e) => this.errors.push("page error: " + e.message));
  }

  async open(url) {
    await this.page.goto(url);
    await this.page.waitForFunction(() => window.dustline, null, { timeout: 60000 });
  }

  state() { return this.page.evaluate(() => window.dustline.state()); }
  buttons() { return this.page.evaluate(() => window.dustline.buttons()); }
  where(name, arg) { return this.page.evaluate(([n, a]) => window.dustline.where(n, a), [name, arg ?? null]); }

  // Taps (or clicks) the button bound to `op` (or of the object path `op`) once it is on
  // screen, until `done` says the game took it: as a player would, again when a tap
  // landed on something that came up over it (an ad), a few times at most.
  async tap(op, arg, done) {
    for (let attempt = 1; ; attempt++) {
      const rect = await until(`${op} on screen`, async () => {
        const r = await this.where(op, arg);
        return r && r.w > 0 ? r : null;
      });
      await sleep(300);  // past the button's appearing (a window slides in)
      const x = rect.x + rect.w / 2, y = rect.y + rect.h / 2;
      if (this.setup.touch) await this.page.touchscreen.tap(x, y);
      else await this.page.mouse.click(x, y);
      try {
        return await until(`the game to take ${op}`, done, 4000);
      } catch (e) {
        if (attempt === 4) throw e;
      }
    }
  }

  // A screenshot of the canvas: how many colours it has, and the colour at the centre of
  // the button bound to `op` (when given), to see that it was drawn.
  async shot(name, op) {
    const file = path.join(outDir, `${this.setup.name}-${name}.png`);
    const at = op ? await this.where(op) : null;
    const png = await this.page.locator("#canvas").screenshot({ path: file });
    // The picture's colours, counted in the page itself from the PNG.
    const [colours, centre] = await this.page.evaluate(async ([b64, r, scale]) => {
      const img = new Image();
      img.src = "data:image/png;base64," + b64;
      await img.decode();
      const c = document.createElement("canvas");
      c.width = img.width;
      c.height = img.height;
      const g = c.getContext("2d");
      g.drawImage(img, 0, 0);
      const px = g.getImageData(0, 0, c.width, c.height).data;
      const seen = new Set();
      for (let i = 0; i < px.length; i += 4 * 97) seen.add((px[i] << 16) | (px[i + 1] << 8) | px[i + 2]);
      let centre = null;
      if (r) {
        const p = g.getImageData(Math.round((r.x + r.w / 2) * scale), Math.round((r.y + r.h / 2) * scale), 1, 1).data;
        centre = [p[0], p[1], p[2]];
      }
      return [seen.size, centre];
    }, [png.toString("base64"), at, this.setup.deviceScaleFactor]);
    return { file, colours, centre };
  }
}

const setups = [
  { name: "phone", viewport: { width: 360, height: 640 }, deviceScaleFactor: 2, isMobile: true, hasTouch: true,
    touch: true },
  { name: "desktop", viewport: { width: 1280, height: 720 }, deviceScaleFactor: 1, isMobile: false, hasTouch: true,
    touch: false },
];

async function play(browser, url, setup) {
  const context = await browser.newContext({
    viewport: setup.viewport, deviceScaleFactor: setup.deviceScaleFactor, isMobile: setup.isMobile,
    hasTouch: setup.hasTouch,
  });
  const page = await context.newPage();
  const visit = new Visit(page, setup);
  // buttons() names a button by its operation and argument ("SwapModel 1").
  const named = (names, op) => names.some((n) => n === op || n.startsWith(op + " "));
  const has = (op) => async () => named(await visit.buttons(), op);
  const lacks = (op) => async () => !named(await visit.buttons(), op);

  await visit.open(url);
  await until("the terms", has("OnClickYes"));
  await visit.tap("OnClickYes", null, lacks("OnClickYes"));
  await until("the main menu", has("SwitchToCarSelectionFromMainMenu"));
  const menu = await visit.shot("menu");
  await visit.tap("SwitchToCarSelectionFromMainMenu", null, has("SwapModel"));
  await visit.tap("SwapModel", "1", has("BuyWithCoins"));
  // The showroom redraws its turntable alone: the buttons drawn before must still be there.
  const showroom = await visit.shot("showroom", "BuyWithCoins");
  if (!showroom.centre || showroom.centre[0] + showroom.centre[1] + showroom.centre[2] < 150)
    throw new Error(`the showroom's BUY WITH COINS button is not drawn (${showroom.centre}) in ${showroom.file}`);
  const before = (await visit.state()).prefs;
  await visit.tap("BuyWithCoins", null, lacks("BuyWithCoins"));
  const bought = (await visit.state()).prefs;
  const changed = Object.keys(bought).filter((k) => JSON.stringify(bought[k]) !== JSON.stringify(before[k]));
  if (changed.length === 0) throw new Error("the purchase changed no stored key");

  // A reload once IndexedDB holds the purchase (the page writes it there at the end of the
  // frame that made it; how long that takes is reported): the store comes back from it.
  const buying = Date.now();
  await until("IndexedDB to hold the purchase", () => page.evaluate(() => window.dustline.saved()), 10000);
  const savedMs = Date.now() - buying;
  await page.reload();
  await page.waitForFunction(() => window.dustline, null, { timeout: 60000 });
  const kept = (await visit.state()).prefs;
  const lost = changed.filter((k) => JSON.stringify(kept[k]) !== JSON.stringify(bought[k]));
  if (lost.length) throw new Error(`the reload lost ${lost.map((k) => `${k}=${JSON.stringify(bought[k])}`).join(", ")}`);
  if (kept.UserConsent !== 1) throw new Error("the reload lost the consent");

  await until("the main menu again", has("SwitchToCarSelectionFromMainMenu"));
  if (named(await visit.buttons(), "OnClickYes")) throw new Error("the terms were asked again after the reload");
  await visit.tap("SwitchToCarSelectionFromMainMenu", null, has("SwapModel"));
  await visit.tap("SwapModel", "1", has("SetmodelID"));
  await visit.tap("SetmodelID", null, lacks("SetmodelID"));
  await visit.tap("Canvas/ModeSelectionWindow/Modes/Offroad", null, lacks("BackToCarSelectionFromModeSelection"));
  await visit.tap("Canvas/LevelSelectionWindow/Levels/Level1", null, async () => (await visit.state()).vehicle);
  const gas = await until("the gas pedal", async () => visit.where("GAS"));
  await sleep(1500);  // the vehicle settles on the ground

  // Hold the gas pedal by touch (and on the phone the right arrow with a second finger).
  const cdp = await context.newCDPSession(page);
  const centre = (r, id) => ({ x: r.x + r.w / 2, y: r.y + r.h / 2, id });
  const fingers = [centre(gas, 1)];
  if (setup.touch) fingers.push(centre(await visit.where(">"), 2));
  const start = (await visit.state()).vehicle;
  await cdp.send("Input.dispatchTouchEvent", { type: "touchStart", touchPoints: fingers });
  const speeds = [];
  for (let i = 0; i < 30; i++) {
    await sleep(100);
    speeds.push((await visit.state()).vehicle.speed);
  }
  const level = await visit.shot("level");
  const held = (await visit.state()).vehicle;
  await cdp.send("Input.dispatchTouchEvent", { type: "touchEnd", touchPoints: [] });

  const top = Math.max(...speeds);
  if (!(top > 3)) throw new Error(`holding the gas, the speed reached only ${top.toFixed(2)} m/s`);
  if (!(speeds[speeds.length - 1] > speeds[2])) throw new Error(`the speed did not rise: ${speeds.map((s) => s.toFixed(1))}`);
  const turned = Math.abs(((held.heading - start.heading + 540) % 360) - 180);
  if (setup.touch && !(turned > 5)) throw new Error(`with the right arrow held the vehicle turned only ${turned.toFixed(1)} degrees`);
  for (const [what, s] of [["menu", menu], ["showroom", showroom], ["level", level]])
    if (s.colours < 8) throw new Error(`the ${what} screenshot has ${s.colours} colours`);
  if (visit.errors.length) throw new Error("the console had errors:\n  " + visit.errors.join("\n  "));
  await context.close();
  return `${setup.name} ${setup.viewport.width}x${setup.viewport.height}: bought (${changed.join(", ")}), ` +
         `in IndexedDB within ${savedMs} ms, kept over a reload; gas held, ${top.toFixed(1)} m/s` + (setup.touch ? `, turned ${turned.toFixed(0)} degrees` : "") +
         `; ${level.colours} colours in ${path.relative(root, level.file)}`;
}

// Run as a program (figures.mjs imports the helpers above).
if (process.argv[1] && fileURLToPath(import.meta.url) === path.resolve(process.argv[1])) {
  fs.mkdirSync(outDir, { recursive: true });
  const server = await serve(buildDir);
  const browser = await chromium.launch({ executablePath: findChromium(), args: chromiumArgs });
  let failed = false;
  try {
    for (const setup of setups) {
      try {
        console.log("browser-test: " + (await play(browser, server.url, setup)));
      } catch (e) {
        failed = true;
        console.error(`browser-test: ${setup.name} FAILED: ${e.message}`);
      }
    }
  } finally {
    await browser.close();
    await server.close();
  }
  process.exit(failed ? 1 : 0);
}
