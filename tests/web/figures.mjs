// The web build's figures in headless Chromium (SwiftShader), served on 127.0.0.1: the
// download's size (raw and gzip-compressed), the time from the page's start to its first
// drawn frame, the frame time in level 1 with the gas held at 1280x720 and at 360x640, and
// the wasm heap after ten levels have been played into and left.
//
//   node tests/web/figures.mjs [BUILD_DIR]
import fs from "node:fs";
import path from "node:path";
import zlib from "node:zlib";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";
import { serve } from "./serve.mjs";
import { chromiumArgs, findChromium } from "./browser-test.mjs";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const buildDir = path.resolve(process.argv[2] || path.join(root, "build/web"));
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const mb = (n) => (n / 1e6).toFixed(2) + " MB";

async function until(page, what, fn, arg, timeoutMs = 60000) {
  await page.waitForFunction(fn, arg, { timeout: timeoutMs, polling: 100 }).catch(() => {
    throw new Error("timed out waiting for " + what);
  });
}

let raw = 0, packed = 0;
for (const ext of ["js", "wasm", "data"]) {
  const bytes = fs.readFileSync(path.join(buildDir, "dustline." + ext));
  raw += bytes.length;
  packed += zlib.gzipSync(bytes, { level: 9 }).length;
}
console.log(`download: ${mb(raw)} (.js + .wasm + .data), ${mb(packed)} gzip-compressed`);

const server = await serve(buildDir);
const browser = await chromium.launch({ executablePath: findChromium(), args: chromiumArgs });

const onButtons = (op) => (o) => window.dustline && window.dustline.buttons().some((n) => n === o || n.startsWith(o + " "));
async function press(page, op) {
  await until(page, op, onButtons(op), op);
  const why = await page.evaluate((o) => window.dustline.press(o), op);
  if (why) throw new Error(`press ${op}: ${why}`);
}
async function tapPath(page, objectPath) {
  await until(page, objectPath, (p) => window.dustline.where(p), objectPath);
  await sleep(300);
  const r = await page.evaluate((p) => window.dustline.where(p), objectPath);
  await page.mouse.click(r.x + r.w / 2, r.y + r.h / 2);
}
// Mean time between animation frames over `n` frames.
const frameMs = (page, n) => page.evaluate((count) => new Promise((resolve) => {
  const t = [];
  const step = (now) => { t.push(now); if (t.length <= count) requestAnimationFrame(step); else resolve((t[count] - t[0]) / count); };
  requestAnimationFrame(step);
}), n);

async function intoLevel(page, level) {
  await tapPath(page, "Canvas/ModeSelectionWindow/Modes/Offroad");
  await tapPath(page, `Canvas/LevelSelectionWindow/Levels/Level${level}`);
  await until(page, "the level", () => window.dustline.state().vehicle, null);
}

for (const viewport of [{ width: 1280, height: 720 }, { width: 360, height: 640 }]) {
  const context = await browser.newContext({ viewport });
  const page = await context.newPage();
  await page.goto(server.url);
  await until(page, "the game", () => window.dustline && window.dustline.firstFrameMs() !== null, null);
  const first = await page.evaluate(() => window.dustline.firstFrameMs());
  const menu = await frameMs(page, 60);
  await press(page, "OnClickYes");
  await press(page, "SwitchToCarSelectionFromMainMenu");
  await press(page, "SetmodelID");
  await intoLevel(page, 1);
  await sleep(1000);
  await page.keyboard.down("ArrowUp");
  await sleep(1000);
  const level = await frameMs(page, 120);
  await page.keyboard.up("ArrowUp");
  console.log(`${viewport.width}x${viewport.height}: first frame ${first.toFixed(0)} ms after the page's start; ` +
              `main menu ${menu.toFixed(1)} ms a frame; level 1 with the gas held ${level.toFixed(1)} ms a frame ` +
              `(${(1000 / level).toFixed(0)} fps)`);
  if (viewport.width === 1280) {
    // Ten levels played into and left for the main menu, then the heap.
    for (let n = 1; n <= 10; n++) {
      if (n > 1) {
        await press(page, "SwitchToCarSelectionFromMainMenu");
        await press(page, "SetmodelID");
        await intoLevel(page, 1 + ((n - 1) % 3));  // the first levels are open to a new player
      }
      await sleep(2000);
      await press(page, "OpenPausePanel");
      await press(page, "Home");
      await until(page, "the main menu", onButtons("SwitchToCarSelectionFromMainMenu"), "SwitchToCarSelectionFromMainMenu");
    }
    console.log(`wasm heap after ten levels: ${mb(await page.evaluate(() => window.dustline.heapBytes()))}`);
  }
  await context.close();
}
await browser.close();
await server.close();
