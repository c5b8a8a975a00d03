// Packs the bridge package as `npm pack` does into the folder given (the build
// folder) and checks the tarball: exactly the files a game takes, every file
// that package.json names among them, nothing of the tests or tools, and the
// same files as the SDK installs (the list given after the folder).
import assert from 'node:assert/strict';
import {execFileSync} from 'node:child_process';
import {existsSync, mkdirSync, readFileSync} from 'node:fs';
import path from 'node:path';
import {fileURLToPath} from 'node:url';

const here = path.dirname(path.dirname(fileURLToPath(import.meta.url)));
const out = path.resolve(process.argv[2] ?? path.join(here, 'pack'));
// What `cmake --install` puts under share/ (bridge/CMakeLists.txt), when given: the same files.
const installed = process.argv[3]?.split(';').sort();
mkdirSync(out, {recursive: true});

const printed = execFileSync('npm', ['pack', '--json', '--pack-destination', out], {
  cwd: here,
  encoding: 'utf8',
  env: {...process.env, npm_config_cache: path.join(out, 'npm-cache'), npm_config_update_notifier: 'false',
        npm_config_fund: 'false', npm_config_audit: 'false'},
});
const [pack] = JSON.parse(printed);
const files = pack.files.map((file) => file.path).sort();
assert.deepEqual(files, [
  'README.md',
  'orvane-bridge.d.mts',
  'orvane-bridge.d.ts',
  'orvane-bridge.js',
  'orvane-bridge.mjs',
  'package.json',
  'stand-in.html',
  'stand-in.js',
]);

// Every path package.json hands to a tool or a game is in the tarball.
const manifest = JSON.parse(readFileSync(path.join(here, 'package.json'), 'utf8'));
const named = new Set([manifest.main, manifest.module, manifest.types]);
const walk = (value) => {
  if (typeof value === 'string') named.add(value);
  else Object.values(value).forEach(walk);
};
walk(manifest.exports);
for (const file of named) assert.ok(files.includes(path.posix.normalize(file)), `${file} is not in the package`);

if (installed) assert.deepEqual(installed, files, 'the SDK installs other files than the package holds');

const tarball = path.join(out, pack.filename);
assert.ok(existsSync(tarball), `npm pack wrote no ${tarball}`);
console.log(`${tarball}: ${files.length} files`);
