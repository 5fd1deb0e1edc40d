// The services view, and the list loading it shares with the start-up view.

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

function loadList(view, cmd, field) {
  S.loading = S.loading || {};
  S.loading[view] = true;
  render();
  return call(cmd).then((r) => listOf(r, field), () => []).then((list) => {
    S[view] = list;
    S.loading[view] = false;
    render();
  });
}

LOADERS.services = () => loadList('services', 'sysmon_services', 'services');
LOADERS.startup = () => loadList('startup', 'sysmon_startup', 'startup');

RENDER.services = () => {
  const table = $('tServices');
  setHead(
      table,
      [
        th('services', 'name', t('name')), th('services', 'desc', t('desc')),
        th('services', 'state', t('status')), th('services', 'start', t('startType'))
      ],
      [260, 'auto', 150, 150]);
  if (S.loading && S.loading.services) return setRows(table, [], emptyRow(4, 'loading'));
  if (S.services == null) return setRows(table, [], '');
  const q = S.q.toLowerCase();
  const rows = serviceRows(S.services).filter((r) => (r.name + ' ' + r.desc).toLowerCase().includes(q));
  const [key, dir] = S.sort.services;
  sortBy(rows, key, dir);
  const out = rows.map((r) => ({
                         h: ROW_H,
                         html: () => '<tr><td title="' + esc(r.name) + '"><span class="mono">' + esc(r.name) +
                             '</span></td><td title="' + esc(r.desc) + '"><span class="iso" dir="auto">' +
                             esc(r.desc) + '</span></td><td title="' + esc(r.raw) + '"><span class="' +
                             (r.state === 'running' ? 'st-running' : 'st-other') + '">' +
                             esc(t('sv_' + r.state)) + '</span></td><td>' + bdi(r.start) + '</td></tr>'
                       }));
  setRows(table, out, emptyRow(4, S.services.length ? 'noRows' : 'services_none'));
};
