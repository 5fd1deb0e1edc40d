// Actions on the selection: end, priority, efficiency, properties, copy, run, and the row menu.

// "copied" only when a copy really happened; the fallback's failure stays silent.
function copyText(text) {
  const value = String(text);
  const fallback = () => {
    const area = el('textarea', {class: 'clip', readonly: true});
    area.value = value;
    document.body.append(area);
    area.select();
    let ok = false;
    try {
      ok = document.execCommand('copy');
    } catch (e) {
      ok = false;
    }
    area.remove();
    if (ok) toast(t('copied'));
    return ok;
  };
  const board = navigator.clipboard;
  if (board && typeof board.writeText === 'function')
    return board.writeText(value).then(() => (toast(t('copied')), true), fallback);
  return Promise.resolve(fallback());
}

function titled(title, body) { return [el('h2', {class: 'dtitle'}, title), el('p', {text: body})]; }

// The text of `key` with its "{n}" filled by a name from the system, isolated in its own direction.
function withName(key, name) {
  const [before, ...after] = t(key).split('{n}');
  return [before, el('bdi', {text: name}), after.join(String(name))];
}

function confirmEnd(tree) {
  const pids = selPids();
  if (!pids.length) return;
  const body = tree   ? t('confirmTreeBody') :
      pids.length > 1 ? t('confirmGroupBody', {c: nf(pids.length)}) :
                        t('confirmEndBody');
  // Ending many processes at once is never one Enter away: Cancel takes the focus.
  const many = tree || pids.length > 1;
  dialog(titled(withName('confirmEnd', selName()), body), [
    {text: t('cancel'), focus: many},
    {text: t(tree ? 'endTree' : 'endTask'), primary: true, action: () => endPids(pids, tree)}
  ]);
}

function endPids(pids, tree) {
  return Promise
      .all(pids.map((pid) => call('sysmon_kill', {pid, tree}).then((r) => num(r && r.ended), () => 0)))
      .then((counts) => {
        const n = counts.reduce((a, b) => a + b, 0);
        toast(n ? t('ended', {n: nf(n)}) : t('endFailed'));
        S.sel = null;
        renderCmdbar();
        return tick();
      });
}

function setPriority(level) {
  const pids = selPids();
  if (!pids.length) return Promise.resolve();
  return Promise.all(pids.map((pid) => call('sysmon_priority', {pid, level}).then(() => 1, () => 0)))
      .then((ok) => toast(t(ok.some(Boolean) ? 'prioDone' : 'prioFail')));
}

function efficiency() {
  if (!selPids().length) return;
  if (!S.opt.askEff) return setPriority('efficiency');
  dialog(
      titled(withName('effAsk', selName()), t('effBody')),
      [{text: t('cancel')}, {text: t('efficiency'), primary: true, action: () => setPriority('efficiency')}]);
}

function showProps() {
  const pids = selPids();
  if (pids.length !== 1) return;
  const p = S.procs.find((x) => x.pid === pids[0]);
  if (!p) return;
  const parent = p.ppid == null ? null : S.procs.find((x) => x.pid === p.ppid);
  const none = t('none');
  const rows = [
    ['pid', String(p.pid)],
    ['ppid', p.ppid == null ? none : String(p.ppid), parent ? parent.name : null],
    ['status', null],
    ['user', p.user || none, true],
    ['cpu', pct(num(p.cpu), 1)],
    ['memory', mb(p.mem)],
    ['vmem', mb(p.vmem)],
    ['started', when(p.start)],
    ['runtime', dur(p.run)],
    ['path', p.exe || none],
    ['cmd', p.cmd || none],
  ];
  const table = el('table', {class: 'kv props'});
  // A third entry: the name of the parent, or true for a value that is a system text.
  const value = (v, extra) =>
      (v == null          ? stateCell(p.status) :
           extra === true ? bdi(v) :
                            esc(v) + (extra ? ' (' + bdi(extra) + ')' : ''));
  table.innerHTML =
      rows.map(
              ([k, v, extra]) => '<tr><td class="muted">' + esc(t(k)) + '</td><td' +
                  (k === 'path' || k === 'cmd' ? ' class="mono"' : '') + '>' + value(v, extra) + '</td></tr>')
          .join('');
  dialog(
      [el('h2', {class: 'dtitle'}, el('bdi', {text: String(p.name)})), table],
      [{text: t('copyCmd'), action: () => copyText(p.cmd || p.name)}, {text: t('close'), primary: true}],
      true);
}

function runTask() {
  const input = el('input', {
    type: 'text',
    class: 'run-in',
    dir: 'ltr',
    autocomplete: 'off',
    spellcheck: 'false',
    autocapitalize: 'off'
  });
  dialog(
      [el('h2', {class: 'dtitle', text: t('runTask')}), el('p', {text: t('runHint')}), input],
      [{text: t('cancel')}, {text: t('run'), primary: true, action: () => runCommand(input.value)}]);
  input.addEventListener('keydown', (e) => {
    if (e.key !== 'Enter') return;
    e.preventDefault();
    const primary = $('dlg').querySelector('.foot .primary');
    if (primary) primary.click();
  });
  setTimeout(() => input.focus(), 30);
}

function runCommand(cmd) {
  return call('sysmon_run', {cmd: cmd || ''}).then(() => {
    if (S.opt.minimizeOnUse) call('velto_window_ctl', {op: 'minimize'}).catch(() => {});
  }, (e) => toast(errorText(e)));
}

Object.assign(ACTIONS, {
  run: runTask,
  eff: efficiency,
  end: () => confirmEnd(false),
  tree: () => confirmEnd(true),
  props: showProps,
});

function rowMenuItems() {
  const pids = selPids();
  if (!pids.length) return [];
  const one = pids.length === 1;
  const p = one ? S.procs.find((x) => x.pid === pids[0]) : null;
  const items = [
    {text: t('endTask'), icon: 'end', danger: true, action: () => confirmEnd(false)},
    one ? {text: t('endTree'), icon: 'tree', danger: true, action: () => confirmEnd(true)} : null,
    {sep: true},
    {text: t('copyName'), icon: 'copy', action: () => copyText(selName())},
    one ? {text: t('copyPid'), icon: 'copy', action: () => copyText(String(pids[0]))} : null,
    p && p.cmd ? {text: t('copyCmd'), icon: 'copy', action: () => copyText(p.cmd)} : null,
    {sep: true},
    {text: t('efficiency'), icon: 'leaf', action: efficiency},
  ];
  for (const level of ['low', 'normal', 'high'])
    items.push(
        {text: t('prio') + ': ' + t('prio_' + level), icon: 'performance', action: () => setPriority(level)});
  if (one) items.push({sep: true}, {text: t('props'), icon: 'info', action: showProps});
  return items.filter(Boolean);
}

function bindViews() {
  document.querySelector('main.page').addEventListener('click', (e) => {
    const expander = e.target.closest('tbody tr[data-key] .exp');
    if (expander) {
      if (clickWasTaken()) return;
      const key = expander.closest('tr').dataset.key;
      toggleGroup(key, !S.open[key]);
      return;
    }
    const tile = e.target.closest('#perfList .ptile');
    if (tile) {
      S.perfSel = tile.dataset.tile;
      store.set('perfSel', S.perfSel);
      render();
      return;
    }
    if (e.target.closest('#perfMain [data-act=percore]')) {
      S.perCore = !S.perCore;
      store.set('perCore', S.perCore);
      render();
    }
  });
}

