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

