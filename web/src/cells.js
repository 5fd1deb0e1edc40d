// ---- views: the page

const TOTAL_MEM = () => num(S.snap && S.snap.memory && S.snap.memory.total);

function stateCell(status) {
  const key = I18N.en['st_' + status] !== undefined ? status : 'other';
  const cls = status === 'running'             ? 'st-running' :
      status === 'zombie' || status === 'dead' ? 'st-dead' :
                                                 'st-other';
  return '<span class="' + cls + '">' + esc(t('st_' + key)) + '</span>';
}

const shaded = (v) => ' style="background-color:rgba(var(--heat),' + heat(v) + ')"';
const selMark = (key) => (key === S.sel ? ' sel' : '');
const emptyRow = (cols, key) => '<tr class="empty"><td colspan="' + cols + '">' + esc(t(key)) + '</td></tr>';
const appTile = (name, sat, light, ic) => '<span class="tile" style="background:hsl(' + nameHue(name) + ' ' +
    sat + ' ' + light + ')">' + rowIcon(ic) + '</span>';

function selName() {
  const key = typeof S.sel === 'string' ? S.sel : '';
  if (key.startsWith('p:')) {
    const pid = Number(key.slice(2));
    const p = S.procs.find((x) => x.pid === pid);
    return p ? String(p.name) : String(pid);
  }
  return key.slice(2).replace(/^[ab]:/, '');
}

function machineTotals() {
  const cpu = isObject(S.snap.cpu) ? S.snap.cpu : {};
  const mem = isObject(S.snap.memory) ? S.snap.memory : {};
  return {
    cpu: pct(num(cpu.usage), 0),
    mem: pct(mem.total > 0 ? (num(mem.used) / mem.total) * 100 : 0, 0),
  };
}

