// The settings that the test build was configured with (CMake cache variables of tests/run-all's build).
import { readFileSync } from 'node:fs';
import path from 'node:path';

export function buildSetting(name, buildDir = process.env.KAVRINO_BUILD_DIR) {
  const line = readFileSync(path.join(buildDir, 'CMakeCache.txt'), 'utf8').split('\n')
    .find((l) => l.startsWith(`${name}:`));
  if (!line) throw new Error(`${name} is not set in the test build`);
  return line.slice(line.indexOf('=') + 1);
}
