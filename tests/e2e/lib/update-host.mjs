// The test build's update host, as `make test-build` configured it: the https address of the update
// manifest, the certificate-authority file that the build trusts for it (the tests write the fake host's
// throwaway certificate there), and the throwaway signing key whose public half the build holds, beside it.
import { execFileSync } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { startFakeService } from '../../fake-service/index.mjs';
import { buildSetting } from './build-settings.mjs';
import { TOOL_LIMIT_MS } from './limits.mjs';

// The update manifest's key of this machine under "platforms".
export const PLATFORM = `linux-${{ x64: 'x86_64', arm64: 'aarch64' }[process.arch]}`;

// Starts the https fake of the update host on the build's port and makes the build trust it.
export async function startUpdateHost() {
  const manifestUrl = new URL(buildSetting('KAVRINO_UPDATE_MANIFEST_URL'));
  const caFile = buildSetting('KAVRINO_UPDATE_CA_FILE');
  const host = await startFakeService({ port: Number(manifestUrl.port), tls: true });
  writeFileSync(caFile, host.certificate);
  return { host, manifestPath: manifestUrl.pathname, secretKey: path.join(path.dirname(caFile), 'minisign.key') };
}

// The minisign signature file of `file` (written beside it as <file>.minisig), as base64 for the manifest.
export function signature(file, secretKey) {
  execFileSync('minisign', ['-S', '-s', secretKey, '-m', file, '-x', `${file}.minisig`, '-t', path.basename(file)],
    { stdio: 'ignore', timeout: TOOL_LIMIT_MS });
  return readFileSync(`${file}.minisig`).toString('base64');
}
