// ---- views: the pure parts (grouping, tiles, states, accounting), loadable under node

const num = (v) => (isNum(v) ? v : 0);

function nameHue(name) {
  const s = String(name == null ? '' : name);
  let h = 0;
  for (let i = 0; i < s.length; i++) h = (h * 31 + s.charCodeAt(i)) % 360;
  return h;
}

// The alpha of the heat colour behind a cell, for a load where 1 is "full".
function heat(v) { return Math.min(0.62, Math.max(0, num(v)) * 0.62).toFixed(3); }

// Groups by section and name, in reply order; `gpuProcs` maps pids to graphics shares.
function buildGroups(procs, q, me, appPids, gpuProcs) {
  const byKey = new Map();
  const list = [];
  for (const p of procs) {
    if (!p || !matches(p, q)) continue;
    const sec = me != null && p.user === me ? 'a' : 'b';
    const name = p.name == null ? '' : String(p.name);
    const key = 'g:' + sec + ':' + name;
    let g = byKey.get(key);
    if (!g) {
      g = {key, sec, name, cpu: 0, mem: 0, disk: 0, gpu: 0, pids: [], kids: [], status: p.status, app: false};
      byKey.set(key, g);
      list.push(g);
    }
    g.cpu += num(p.cpu);
    g.mem += num(p.mem);
    g.disk += num(p.readRate) + num(p.writeRate);
    g.gpu = Math.min(100, g.gpu + num(gpuProcs && gpuProcs[p.pid]));
    g.pids.push(p.pid);
    g.kids.push(p);
    if (p.status === 'running') g.status = 'running';
    if (appPids && appPids.has(p.pid)) g.app = true;
  }
  return list;
}

// Three sections once any window pid is known, else two.
function sectionsOf(groups, appPids) {
  const parts = appPids && appPids.size ?
      [
        ['apps', (g) => g.app], ['background', (g) => !g.app && g.sec === 'a'],
        ['winproc', (g) => !g.app && g.sec === 'b']
      ] :
      [['yours', (g) => g.sec === 'a'], ['system', (g) => g.sec === 'b']];
  return parts.map(([key, test]) => ({key, groups: groups.filter(test)}));
}

function userGroups(procs, q) {
  const byName = new Map();
  for (const p of procs) {
    if (!p || !matches(p, q)) continue;
    const name = typeof p.user === 'string' && p.user !== '' ? p.user : t('none');
    let g = byName.get(name);
    if (!g) {
      g = {key: 'u:' + name, name, count: 0, cpu: 0, mem: 0, disk: 0, pids: [], kids: []};
      byName.set(name, g);
    }
    g.count++;
    g.cpu += num(p.cpu);
    g.mem += num(p.mem);
    g.disk += num(p.readRate) + num(p.writeRate);
    g.pids.push(p.pid);
    g.kids.push(p);
  }
  return [...byName.values()];
}

function niceMax(v) {
  if (!(v > 0)) return 1024;
  const p = Math.pow(10, Math.floor(Math.log10(v)));
  const m = v / p;
  return p * ([1, 2, 5].find((s) => m <= s) || 10);
}

const VIRTUAL_NET = /^(lo|veth|docker|br-|virbr|vnet|cni|flannel|kube|tap)/i;

// The interfaces that get a tile: real ones, busiest first, at most 8.
function tileNets(networks) {
  return (Array.isArray(networks) ? networks : [])
      .filter(
          (n) => n && typeof n.name === 'string' && !n.virtual && !VIRTUAL_NET.test(n.name) &&
              !/loopback/i.test(n.name))
      .sort((a, b) => num(b.rx_total) + num(b.tx_total) - (num(a.rx_total) + num(a.tx_total)))
      .slice(0, 8);
}

const ENGINE_ORDER = ['3D', 'Copy', 'VideoDecode', 'VideoProcessing', 'VideoEncode', 'Compute'];

function engineOrder(names) {
  const rank = (n) => (ENGINE_ORDER.includes(n) ? ENGINE_ORDER.indexOf(n) : ENGINE_ORDER.length);
  return names.slice().sort((a, b) => rank(a) - rank(b));
}

// "activating" is neither up nor down yet, so it stays "other".
function serviceState(status) {
  const s = String(status == null ? '' : status).toLowerCase();
  if (s.startsWith('running') || s.startsWith('active')) return 'running';
  if (['stopped', 'inactive', 'dead', 'failed', 'exited'].some((w) => s.includes(w))) return 'stopped';
  return 'other';
}

// A word-table key for the known start types, else the text as received.
function startTypeText(raw) {
  const s = String(raw == null ? '' : raw);
  const l = s.toLowerCase();
  if (l.includes('auto')) return t('auto');
  if (l.includes('manual')) return t('manual');
  if (l.includes('disabled') || l.includes('masked')) return t('disabled');
  return s === '' ? t('none') : s;
}

// An array, one object as a list of one, anything else as no entries.
function listOf(reply, field) {
  const v = isObject(reply) ? reply[field] : null;
  return Array.isArray(v) ? v.filter(isObject) : isObject(v) ? [v] : [];
}

function serviceRows(list) {
  return list.map((s) => ({
                    name: s.Name == null ? '' : String(s.Name),
                    desc: s.DisplayName == null ? '' : String(s.DisplayName),
                    state: serviceState(s.Status),
                    raw: s.Status == null ? '' : String(s.Status),
                    start: startTypeText(s.StartType),
                  }));
}

function startupRows(list) {
  return list.map((e) => ({
                    name: e.Name == null ? '' : String(e.Name),
                    command: e.Command == null ? '' : String(e.Command),
                    location: e.Location == null ? '' : String(e.Location),
                    enabled: e.Enabled === false ? 0 : 1,
                  }));
}

// Adds one refresh interval of `dt` seconds to the app usage record; returns the record.
function accumulate(usage, procs, logical, dt, histAll, appPids, nowSeconds) {
  const u = isObject(usage) && isObject(usage.apps) ? usage : {since: nowSeconds, apps: {}};
  const n = logical > 0 ? logical : 1;
  const only = !histAll && appPids && appPids.size ? appPids : null;
  for (const p of procs) {
    if (!p || (only && !only.has(p.pid))) continue;
    const name = p.name == null ? '' : String(p.name);
    if (!Object.prototype.hasOwnProperty.call(u.apps, name)) u.apps[name] = {cpu: 0, read: 0, write: 0};
    const e = u.apps[name];
    e.cpu += (num(p.cpu) / 100) * n * dt;
    e.read += num(p.read);
    e.write += num(p.written);
  }
  return u;
}

// X of sample i of n on a chart `w` wide: the newest at the trailing edge of the reading direction.
function sampleX(i, n, w, rtl) {
  const x = w - (n - 1 - i) * (w / (HN - 1));
  return rtl ? w - x : x;
}

