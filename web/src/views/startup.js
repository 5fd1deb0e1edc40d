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
  const loading = S.loading && S.loading.startup;
  renderList($('tStartup'), {
    name: 'startup',
    columns: [['name', 'name'], ['command', 'command'], ['location', 'location'], ['enabled', 'state']],
    widths: [240, 'auto', 260, 120],
    rows: loading || S.startup == null ? null : startupRows(S.startup),
    waiting: loading ? emptyRow(4, 'loading') : '',
    searched: (r) => r.name + ' ' + r.command,
    cells: (r) => [isoCell(r.name), monoCell(r.command), monoCell(r.location),
                   onOffCell(r.enabled, t(r.enabled ? 'on' : 'off'))],
    empty: 'startup_none',
  });
};
