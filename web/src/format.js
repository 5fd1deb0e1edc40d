// The current language and the formatters in it: numbers, sizes, rates, durations, dates, markup
// escaping, text order for sorting, and the search match.

let L = 'fa';
let numberFormats = new Map();  // decimals -> Intl.NumberFormat, for the current language
let dateFormat = null;
let collator = null;
let textRanks = new Map();  // text -> its place in the collator's order, for the current language

// The language the page shows now.
function currentLang() { return L; }

function setLanguage(lang) {
  L = Object.prototype.hasOwnProperty.call(I18N, lang) ? lang : 'fa';
  numberFormats = new Map();
  dateFormat = null;
  collator = null;
  textRanks = new Map();
}

function t(key, values) {
  let text = I18N[L] && I18N[L][key];
  if (text === undefined) text = I18N.en[key];
  if (text === undefined) return key;
  if (values && typeof text === 'string') {
    text = text.replace(
        /\{(\w+)\}/g,
        (_, name) => Object.prototype.hasOwnProperty.call(values, name) && values[name] != null ?
            String(values[name]) :
            '',
    );
  }
  return text;
}

function isNum(n) { return typeof n === 'number' && Number.isFinite(n); }

const num = (v) => (isNum(v) ? v : 0);

function nf(n, decimals) {
  const d = decimals || 0;
  let format = numberFormats.get(d);
  if (!format) {
    format = new Intl.NumberFormat(LOCALES[L], {
      minimumFractionDigits: d,
      maximumFractionDigits: d,
      useGrouping: true,
    });
    numberFormats.set(d, format);
  }
  return format.format(isNum(n) ? n : 0);
}

function pct(value, decimals) { return nf(value, decimals || 0) + t('pct'); }

function bytes(count, long) {
  const units = t(long ? 'unitsLong' : 'units');
  let v = isNum(count) && count > 0 ? count : 0;
  let i = 0;
  while (v >= 1024 && i < units.length - 1) {
    v /= 1024;
    i++;
  }
  return nf(v, i === 0 ? 0 : v < 100 ? 1 : 0) + ' ' + units[i];
}

function mb(count) { return nf((isNum(count) ? count : 0) / 1048576, 1) + ' ' + t('units')[2]; }

function rate(perSecond) { return bytes(perSecond) + t('perSec'); }

function bits(perSecond) {
  const units = t('bits');
  let v = isNum(perSecond) && perSecond > 0 ? perSecond * 8 : 0;
  let i = 0;
  while (v >= 1000 && i < units.length - 1) {
    v /= 1000;
    i++;
  }
  return nf(v, v < 100 && i > 0 ? 1 : 0) + ' ' + units[i];
}

function dur(seconds) {
  let s = isNum(seconds) ? Math.max(0, Math.floor(seconds)) : 0;
  const days = Math.floor(s / 86400);
  s -= days * 86400;
  const zero = nf(0);
  const pad = (n) => nf(n).padStart(2, zero);
  const clock = [Math.floor(s / 3600), Math.floor((s % 3600) / 60), s % 60].map(pad).join(':');
  return (days ? t('dayN', {n: nf(days)}) + ' ' : '') + clock;
}

function when(unixSeconds) {
  if (!unixSeconds) return t('none');
  try {
    if (!dateFormat) {
      dateFormat = new Intl.DateTimeFormat(L === 'fa' ? 'fa-IR-u-ca-persian' : LOCALES[L], {
        year: 'numeric',
        month: '2-digit',
        day: '2-digit',
        hour: '2-digit',
        minute: '2-digit',
        second: '2-digit',
        hourCycle: 'h23',
      });
    }
    return dateFormat.format(new Date(unixSeconds * 1000));
  } catch (e) {
    return String(unixSeconds);
  }
}

const ESCAPES = {
  '&': '&amp;',
  '<': '&lt;',
  '>': '&gt;',
  '"': '&quot;',
  '\'': '&#39;'
};

function esc(text) { return text == null ? '' : String(text).replace(/[&<>"']/g, (c) => ESCAPES[c]); }

// The stored choice, else the first non-empty of the boot language, the browser's and "fa"; a
// language the table lacks gives "fa" rather than falling through to the next candidate.
function chooseLang(stored, boot, browser) {
  if (typeof stored === 'string' && Object.prototype.hasOwnProperty.call(I18N, stored)) return stored;
  const first = [boot, browser, 'fa'].find((c) => typeof c === 'string' && c !== '');
  const code = first.slice(0, 2).toLowerCase();
  return Object.prototype.hasOwnProperty.call(I18N, code) ? code : 'fa';
}

function versionText(version) {
  if (L !== 'fa') return version;
  return String(version).split('.').map((part) => nf(Number(part))).join('\u066b');
}

const asText = (v) => (v == null ? '' : String(v));

// The collator is slow and a refresh sorts the same names again, so the order of the texts sorted last
// is kept as ranks (texts the collator finds equal share one) and made anew only when a text is new.
function rankTexts(list, key) {
  if (!list.some((x) => !textRanks.has(asText(x[key])))) return;
  if (!collator) collator = new Intl.Collator(LOCALES[L], {numeric: true, sensitivity: 'base'});
  const texts = [...new Set(list.map((x) => asText(x[key])))].sort(collator.compare);
  textRanks = new Map();
  texts.forEach((text, i) => {
    const same = i > 0 && collator.compare(texts[i - 1], text) === 0;
    textRanks.set(text, same ? textRanks.get(texts[i - 1]) : i);
  });
}

function sortBy(list, key, dir) {
  if (list.some((x) => typeof x[key] === 'string')) rankTexts(list, key);
  return list.sort((x, y) => {
    const a = x[key];
    const b = y[key];
    if (typeof a === 'string' || typeof b === 'string')
      return (textRanks.get(asText(a)) - textRanks.get(asText(b))) * dir;
    return ((Number(a) || 0) - (Number(b) || 0)) * dir;
  });
}

function matches(p, q) {
  if (!q) return true;
  const needle = q.toLowerCase();
  const has = (v) => typeof v === 'string' && v.toLowerCase().includes(needle);
  return has(p.name) || String(p.pid).includes(needle) || has(p.user) || has(p.cmd);
}
