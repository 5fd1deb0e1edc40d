// The app history view: processor time and disk use per app, saved at most every 30 s.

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

function accumulateUsage() {
  const logical = num(S.snap && S.snap.cpu && S.snap.cpu.logical);
  const now = Date.now();
  S.usage = accumulate(S.usage, S.procs, logical, S.dt, S.opt.histAll, S.appPids, Math.floor(now / 1000));
  if (!S.usageSavedAt || now - S.usageSavedAt > 30000) {
    S.usageSavedAt = now;
    store.set('usage', S.usage);
  }
}

RENDER.history = () => {
  const u = isObject(S.usage) && isObject(S.usage.apps) ? S.usage : {since: 0, apps: {}};
  const since = t('since', {d: when(u.since)});
  if ($('histSince').textContent !== since) $('histSince').textContent = since;
  const appCell = (name) =>
      '<td' + titleAttr(name) + '>' + nameParts(appTile(name, '55%', '45%', 'app') + ' ', name) + '</td>';
  renderList($('tHistory'), {
    name: 'history',
    columns: [
      ['name', 'name'], ['cpu', 'cpuTime', true], ['read', 'readTotal', true], ['write', 'writeTotal', true]
    ],
    widths: ['auto', 160, 160, 160],
    rows: Object.entries(u.apps)
              .filter(([, e]) => isObject(e) && num(e.cpu) >= 1)
              .map(([name, e]) => ({name, cpu: num(e.cpu), read: num(e.read), write: num(e.write)})),
    searched: (r) => r.name,
    cells: (r) => [appCell(r.name), numCell(dur(r.cpu)), numCell(bytes(r.read)), numCell(bytes(r.write))],
    sort: ['cpu', -1],
    empty: 'noRows',
  });
};

ACTIONS.clearhist = () => {
  S.usage = {since: Math.floor(Date.now() / 1000), apps: {}};
  store.set('usage', S.usage);
  render();
};
