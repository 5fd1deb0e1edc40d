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
  const loading = S.loading && S.loading.services;
  renderList($('tServices'), {
    name: 'services',
    columns: [['name', 'name'], ['desc', 'desc'], ['state', 'status'], ['start', 'startType']],
    widths: [260, 'auto', 150, 150],
    rows: loading || S.services == null ? null : serviceRows(S.services),
    waiting: loading ? emptyRow(4, 'loading') : '',
    searched: (r) => r.name + ' ' + r.desc,
    cells: (r) =>
        [monoCell(r.name), isoCell(r.desc, r.desc),
         onOffCell(r.state === 'running', t('sv_' + r.state), r.raw), isoCell(r.start)],
    empty: S.services && S.services.length ? 'noRows' : 'services_none',
  });
};
