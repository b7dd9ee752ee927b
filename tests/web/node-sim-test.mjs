// `sim` built for node (the web-node preset) against the native program: the same level-1
// script gives the same events and contacts, frame by frame, and the vehicle ends where the
// native one does (to a centimetre: the two builds round floating point alike but their
// maths libraries may differ in the last bits).
//
//   node tests/web/node-sim-test.mjs NATIVE_DUSTLINE WEB_NODE_DUSTLINE_JS
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const [native, webNode] = process.argv.slice(2);
if (!native || !webNode) {
  console.error("usage: node node-sim-test.mjs NATIVE_DUSTLINE WEB_NODE_DUSTLINE_JS");
  process.exit(2);
}
const script = path.join(here, "fixtures", "level1.txt");

function run(command, args) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "dustline-node-sim-"));
  const trace = path.join(dir, "trace.jsonl");
  const started = Date.now();
  const r = spawnSync(command, [...args, "sim", "--script", script, "--trace", trace, "--data", path.join(dir, "data")],
                      { encoding: "utf8" });
  const seconds = (Date.now() - started) / 1000;
  if (r.status !== 0) {
    console.error(`${command} ${args.join(" ")}: exit ${r.status}\n${r.stderr}`);
    process.exit(1);
  }
  const text = fs.readFileSync(trace, "utf8");
  fs.rmSync(dir, { recursive: true, force: true });
  return { text, seconds, records: text.trim().split("\n").map((l) => JSON.parse(l)) };
}

const a = run(native, []);
const b = run(process.execPath, ["--no-experimental-fetch", webNode]);
let failures = 0;
function fail(what) {
  console.error("FAIL: " + what);
  failures++;
}

const pick = (records) => records.filter((r) => r.k === "event" || r.k === "contact").map((r) => JSON.stringify(r));
const ea = pick(a.records), eb = pick(b.records);
if (ea.length === 0) fail("the native run has no events");
if (!ea.some((r) => r.includes('"k":"contact"'))) fail("the native run has no contact (the finish was not reached)");
for (let i = 0; i < Math.max(ea.length, eb.length); i++) {
  if (ea[i] !== eb[i]) {
    fail(`event or contact ${i} differs:\n  native: ${ea[i]}\n  node:   ${eb[i]}`);
    break;
  }
}
const last = (records) => records.filter((r) => r.k === "state").pop();
const sa = last(a.records), sb = last(b.records);
if (!sa || !sb) fail("a run wrote no state record");
else if (sa.scene !== sb.scene) fail(`the runs end in scenes ${sa.scene} and ${sb.scene}`);
else if (sa.vehicle || sb.vehicle) {
  const d = Math.hypot(...sa.vehicle.position.map((v, i) => v - sb.vehicle.position[i]));
  if (!(d < 0.01)) fail(`the vehicle ends ${d.toFixed(4)} m apart`);
}
const same = a.text === b.text ? "byte for byte the same trace" : "traces differ elsewhere (positions' last digits)";
console.log(`node-sim: ${ea.length} events and contacts alike; ${same}; native ${a.seconds.toFixed(1)} s, node ${b.seconds.toFixed(1)} s`);
process.exit(failures ? 1 : 0);
