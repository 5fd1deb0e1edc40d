// The start-up view: the desktop's start-up entries.

function startupRows(list) {
  return list.map((e) => ({
                    name: e.Name == null ? '' : String(e.Name),
                    command: e.Command == null ? '' : String(e.Command),
                    location: e.Location == null ? '' : String(e.Location),
                    enabled: e.Enabled === false ? 0 : 1,
                  }));
}

RENDER.startup = () => {
  const table = $('tStartup');
  setHead(
      table,
      [
        th('startup', 'name', t('name')), th('startup', 'command', t('command')),
        th('startup', 'location', t('location')), th('startup', 'enabled', t('state'))
      ],
      [240, 'auto', 260, 120]);
  if (S.loading && S.loading.startup) return setRows(table, [], emptyRow(4, 'loading'));
  if (S.startup == null) return setRows(table, [], '');
  const q = S.q.toLowerCase();
  const rows = startupRows(S.startup).filter((r) => (r.name + ' ' + r.command).toLowerCase().includes(q));
  const [key, dir] = S.sort.startup;
  sortBy(rows, key, dir);
  const out =
      rows.map((r) => ({
                 h: ROW_H,
                 html: () => '<tr><td><span class="iso" dir="auto">' + esc(r.name) +
                     '</span></td><td title="' + esc(r.command) + '"><span class="mono">' + esc(r.command) +
                     '</span></td><td title="' + esc(r.location) + '"><span class="mono">' + esc(r.location) +
                     '</span></td><td><span class="' + (r.enabled ? 'st-running' : 'st-other') + '">' +
                     esc(t(r.enabled ? 'on' : 'off')) + '</span></td></tr>'
               }));
  setRows(table, out, emptyRow(4, 'startup_none'));
};
