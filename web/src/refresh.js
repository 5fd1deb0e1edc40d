// The refresh loop: the shell's samples into the page state and its 60-sample history, at the chosen
// speed.

function push(series, value) {
  series.push(isNum(value) ? value : 0);
  if (series.length > HN) series.splice(0, series.length - HN);
}

// Takes one snapshot and process reply into the state at monotonic time `now` (ms).
function takeSample(S, snap, reply, now) {
  S.dt = S.lastAt ? Math.max(0.05, (now - S.lastAt) / 1000) : 1;
  S.lastAt = now;
  S.snap = isObject(snap) ? snap : {};
  S.procs = reply && Array.isArray(reply.processes) ? reply.processes : [];
  S.self = reply && isNum(reply.self) ? reply.self : 0;
  if (S.me == null) {
    const own = S.procs.find((p) => p && p.pid === S.self);
    if (own && typeof own.user === 'string') S.me = own.user;
  }
  let read = 0;
  let written = 0;
  for (const p of S.procs) {
    p.readRate = (isNum(p.read) ? p.read : 0) / S.dt;
    p.writeRate = (isNum(p.written) ? p.written : 0) / S.dt;
    read += p.readRate;
    written += p.writeRate;
  }
  const h = S.hist;
  const cpu = isObject(S.snap.cpu) ? S.snap.cpu : {};
  const mem = isObject(S.snap.memory) ? S.snap.memory : {};
  push(h.cpu, cpu.usage);
  push(h.mem, mem.total > 0 ? (mem.used / mem.total) * 100 : 0);
  push(h.diskR, read);
  push(h.diskW, written);
  (Array.isArray(cpu.cores) ? cpu.cores : []).forEach((core, i) => {
    if (!h.cores[i]) h.cores[i] = [];
    push(h.cores[i], core && core.usage);
  });
  if (Array.isArray(S.snap.networks)) {
    const seen = new Set();
    for (const n of S.snap.networks) {
      if (!n || typeof n.name !== 'string') continue;
      seen.add(n.name);
      if (!Object.prototype.hasOwnProperty.call(h.net, n.name)) h.net[n.name] = {rx: [], tx: []};
      push(h.net[n.name].rx, n.rx_per_s);
      push(h.net[n.name].tx, n.tx_per_s);
    }
    // An interface that is gone has no tile: its series goes with it, or every container's short-lived
    // interface would keep one for as long as the page runs.
    for (const name of Object.keys(h.net)) {
      if (!seen.has(name)) delete h.net[name];
    }
  }
  let hottest = 0;
  for (const s of Array.isArray(S.snap.temps) ? S.snap.temps : []) {
    if (s && isNum(s.c) && s.c > hottest) hottest = s.c;
  }
  push(h.temp, hottest);
  S.diskRate = {read, write: written};
}

function takeGpus(S, reply) {
  S.gpus = reply && Array.isArray(reply.gpus) ? reply.gpus : [];
  S.gpuProcs = reply && isObject(reply.procs) ? reply.procs : {};
  for (const g of S.gpus) {
    if (!g || g.id == null) continue;
    const id = String(g.id);
    if (!Object.prototype.hasOwnProperty.call(S.hist.gpu, id)) S.hist.gpu[id] = {util: [], mem: [], eng: {}};
    const series = S.hist.gpu[id];
    push(series.util, g.util);
    push(series.mem, g.ded_total ? g.ded_used : g.shared_used);
    if (isObject(g.engines)) {
      for (const [name, value] of Object.entries(g.engines)) {
        if (!Object.prototype.hasOwnProperty.call(series.eng, name)) series.eng[name] = [];
        push(series.eng[name], value);
      }
    }
  }
}

function tick() {
  if (S.busy) return Promise.resolve();
  S.busy = true;
  return Promise.all([call('sysmon_snapshot'), call('sysmon_processes')])
      .then(
          ([snap, reply]) => {
            takeSample(S, snap, reply, performance.now());
            accumulateUsage();
            call('sysmon_gpus').then((r) => takeGpus(S, r), () => {});
            const now = Date.now();
            if (!S.appsAt || now - S.appsAt > 5000) {
              S.appsAt = now;
              call('sysmon_app_windows')
                  .then(
                      (r) => (S.appPids = new Set(r && Array.isArray(r.pids) ? r.pids : [])),
                      () => {},
                  );
            }
            render();
          },
          (e) => toast(errorText(e)),
          )
      .catch((e) => console.error(e))
      .finally(() => {
        S.busy = false;
      });
}

function schedule() {
  clearInterval(S.timer);
  S.timer = 0;
  const ms = SPEEDS[S.speed];
  if (ms) S.timer = setInterval(() => document.visibilityState !== 'hidden' && tick(), ms);
}
