// Runs the real nh3-station executable for a browser test: copied into a fresh temporary folder
// with its own data/ (journals written by the test), on free loopback ports, with a PATH whose
// xdg-open does nothing (the station opens the browser at start).
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { chmodSync, copyFileSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const REPO = resolve(dirname(fileURLToPath(import.meta.url)), '../../..');
export const STATION_EXE = process.env.NH3_STATION_EXE ?? join(REPO, 'build/nh3-station');
export const ARTIFACTS = join(REPO, 'test-artifacts');

export const LIVE_HEADER =
  't_pc,t_meas,ts_ms,freq_hz,r2_raw_ohm,r2_deriv_corr_ohm,r2_kalman_corr_ohm,kal_a0,kal_a1,' +
  'nh3_kal_ppb,nh3_deriv_ppb,t_c,rh_pct,p_hpa,vbat,soc,deviceId,src';

// The kernel may hand a closed port number out again; a station's four ports must differ.
const takenPorts = new Set();

async function freePort() {
  for (;;) {
    const server = createServer();
    server.listen(0, '127.0.0.1');
    await once(server, 'listening');
    const { port } = server.address();
    server.close();
    await once(server, 'close');
    if (!takenPorts.has(port)) {
      takenPorts.add(port);
      return port;
    }
  }
}

function iso(date) {
  const p = (n, w = 2) => String(n).padStart(w, '0');
  return `${date.getFullYear()}-${p(date.getMonth() + 1)}-${p(date.getDate())}T${p(date.getHours())}:` +
         `${p(date.getMinutes())}:${p(date.getSeconds())}.${p(date.getMilliseconds(), 3)}`;
}

// One journal row measured at `date`: counter ts, the i-th row of a device (values follow i).
export function journalRow(device, ts, i, date) {
  const t = iso(date);
  return [t, t, ts, 1000 + i, 150000, 150100, 150200, 0.1, 0.2, 12.5 + i, 13.5, 21.4, 45.3, 1013.2, 3.9, 88, device, 'tcp'].join(',');
}

// Journal rows for the given device counters, measured over the last minutes.
export function journalText(device, counters) {
  const now = Date.now();
  const rows = counters.map((ts, i) => journalRow(device, ts, i, new Date(now - (counters.length - i) * 1000)));
  return [LIVE_HEADER, ...rows].join('\n') + '\n';
}

export class Station {
  // journals: { deviceName: [ts_ms, ...] }
  static async start(journals = {}) {
    const s = new Station();
    s.folder = mkdtempSync(join(tmpdir(), 'nh3-browser-'));
    s.dataDir = join(s.folder, 'data');
    mkdirSync(s.dataDir);
    for (const [device, counters] of Object.entries(journals)) s.writeJournal(device, counters);
    const exe = join(s.folder, 'nh3-station');
    copyFileSync(STATION_EXE, exe);
    chmodSync(exe, 0o755);
    const bin = join(s.folder, 'bin');
    mkdirSync(bin);
    writeFileSync(join(bin, 'xdg-open'), '#!/bin/sh\nexit 0\n', { mode: 0o755 });
    const [dash, ws, tcp, disc] = [await freePort(), await freePort(), await freePort(), await freePort()];
    s.port = dash;
    s.ports = { ws, tcp, disc };
    s.url = `http://127.0.0.1:${dash}/`;
    s.output = '';
    s.process = spawn(exe, [], {
      cwd: '/',
      env: { ...process.env, PATH: `${bin}:${process.env.PATH}`, DASH_PORT: String(dash), WS_PORT: String(ws),
             TCP_PORT: String(tcp), DISC_PORT: String(disc) },
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    s.process.stdout.on('data', (chunk) => { s.output += chunk; });
    s.process.stderr.on('data', (chunk) => { s.output += chunk; });
    await s.waitServing();
    return s;
  }

  journalPath(device) {
    return join(this.dataDir, `live_${device}.csv`);
  }

  writeJournal(device, counters) {
    writeFileSync(this.journalPath(device), journalText(device, counters));
  }

  removeJournal(device) {
    rmSync(this.journalPath(device));
  }

  async waitServing() {
    const deadline = Date.now() + 15000;
    while (Date.now() < deadline) {
      if (this.process.exitCode !== null) throw new Error(`station ended: ${this.output}`);
      try {
        const response = await fetch(this.url);
        if (response.ok) return;
      } catch {
        // not serving yet
      }
      await new Promise((r) => setTimeout(r, 100));
    }
    throw new Error(`station not serving: ${this.output}`);
  }

  async stop() {
    if (this.process.exitCode === null) {
      this.process.kill('SIGTERM');
      await once(this.process, 'exit');
    }
    rmSync(this.folder, { recursive: true, force: true });
  }
}
