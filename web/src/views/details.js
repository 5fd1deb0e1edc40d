// The details view: one row per process with every figure.

RENDER.details = () => {
  if (!S.lastAt) return;
  const table = $('tDetails');
  const cols = [
    ['name', 'name', 200], ['pid', 'pid', 80, 1], ['status', 'status', 110], ['user', 'user', 120],
    ['cpu', 'cpu', 80, 1], ['mem', 'memory', 110, 1], ['vmem', 'vmem', 120, 1], ['rdps', 'read', 100, 1],
    ['wrps', 'write', 100, 1], ['start', 'started', 170], ['cmd', 'cmd', 'auto']
  ];
  setHead(table, cols.map(([k, label, , n]) => th('details', k, t(label), !!n)), cols.map((c) => c[2]));
  const rows =
      S.procs.filter((p) => p && matches(p, S.q)).map((p) => ({
                                                        p,
                                                        name: String(p.name == null ? '' : p.name),
                                                        pid: p.pid,
                                                        status: String(p.status || ''),
                                                        user: typeof p.user === 'string' ? p.user : '',
                                                        cpu: num(p.cpu),
                                                        mem: num(p.mem),
                                                        vmem: num(p.vmem),
                                                        rdps: num(p.readRate),
                                                        wrps: num(p.writeRate),
                                                        start: num(p.start),
                                                        cmd: String(p.cmd || ''),
                                                      }));
  const [key, dir] = S.sort.details;
  sortBy(rows, key, dir);
  const total = TOTAL_MEM();
  const out = rows.map((r) => {
    const k = 'p:' + r.pid;
    return {
      key: k,
      h: ROW_H,
      html: () => '<tr data-key="' + k + '" class="' + selMark(k).trim() + '"><td title="' +
          esc(r.p.exe || r.name) + '">' + cutText(r.name) + '</td><td class="num">' + esc(String(r.pid)) +
          '</td><td>' + stateCell(r.status) + '</td>' + isoCell(r.user || t('none')) +
          shadedCell(esc(pct(r.cpu, 1)), SHADE.cpu(r.cpu)) +
          shadedCell(esc(mb(r.mem)), SHADE.mem(r.mem, total)) + '<td class="num">' + esc(mb(r.vmem)) +
          '</td><td class="num">' + esc(rate(r.rdps)) + '</td><td class="num">' + esc(rate(r.wrps)) +
          '</td><td>' + esc(when(r.start)) + '</td><td title="' + esc(r.cmd) + '"><span class="mono">' +
          esc(r.cmd) + '</span></td></tr>'
    };
  });
  setRows(table, out, emptyRow(11, 'noRows'));
};
