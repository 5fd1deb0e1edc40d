// The System Monitor page: the chrome (title bar, rail, command bar), navigation, settings, the refresh
// loop, the shared table, dialog, menu and toast machinery, and the word table with its formatters.
// Everything above the start section is pure enough to load under node for the unit tests.
'use strict';

const PAGES = ['processes', 'performance', 'history', 'users', 'details', 'services', 'startup'];
const SPEEDS = {
  high: 500,
  normal: 1000,
  low: 4000,
  paused: 0
};
const THEMES = ['system', 'light', 'dark'];
const HN = 60;
const LOCALES = {
  fa: 'fa-IR',
  en: 'en-GB',
  de: 'de-CH'
};
const STORE_PREFIX = 'vl.sysmon.';
// Removed by Reset; the last view, the speed before pause and the app usage survive it.
const RESET_KEYS = ['opt', 'speed', 'theme', 'defaultPage', 'sort', 'perfSel', 'perCore', 'mini', 'lang'];
const DEFAULT_OPT = {
  onTop: false,
  minimizeOnUse: true,
  histAll: true,
  askEff: true
};
const DEFAULT_SORT = {
  processes: ['name', 1],
  details: ['cpu', -1],
  users: ['cpu', -1],
  services: ['name', 1],
  startup: ['name', 1],
};

const I18N = {
  fa: {
    runTask: 'اجرایِ کارِ تازه',
    runHint: 'نامِ برنامه، پوشه، سند یا نشانیِ اینترنتی را بنویسید تا باز شود.',
    run: 'اجرا',
    efficiency: 'حالتِ کممصرف',
    effAsk: 'کممصرف کردنِ «{n}»؟',
    effBody:
        'اولویتِ این کار پایین میآید تا بقیه روانتر بمانند. اگر کار کُند شد، دوباره به حالتِ معمولی برگردانید.',
    endTask: 'پایان دادن به کار',
    endTree: 'پایان دادن به درختِ کار',
    props: 'ویژگیها',
    copyName: 'رونوشتِ نام',
    copyPid: 'رونوشتِ شناسه',
    copyCmd: 'رونوشتِ خطِ فرمان',
    refresh: 'تازهسازی',
    pause: 'درنگ',
    resume: 'ادامه',
    expandAll: 'باز کردنِ همه',
    collapseAll: 'بستنِ همه',
    clearHistory: 'پاککردنِ پیشینه',
    prio: 'اولویت',
    prio_low: 'کم',
    prio_normal: 'معمولی',
    prio_high: 'بالا',
    prioDone: 'اولویت عوض شد.',
    prioFail: 'اولویت عوض نشد — شاید پروانهٔ بیشتر لازم است.',
    confirmEnd: 'پایان دادن به «{n}»؟',
    confirmEndBody: 'اگر برنامهای باز است، کارهایِ ذخیرهنشدهاش از دست میروند.',
    confirmTreeBody:
        'این کار و همهٔ کارهایی که آن را آغاز کردهاند بسته میشوند. کارهایِ ذخیرهنشده از دست میروند.',
    confirmGroupBody: 'همهٔ {c} کارِ این برنامه بسته میشوند. کارهایِ ذخیرهنشده از دست میروند.',
    cancel: 'انصراف',
    close: 'بستن',
    ended: '{n} کار بسته شد.',
    endFailed: 'بسته نشد — شاید این کار از آنِ سامانه یا کاربرِ دیگری است و پروانهٔ بیشتر میخواهد.',
    copied: 'رونوشت برداشته شد.',
    noRows: 'چیزی یافت نشد.',
    loading: 'در حالِ خواندن…',
    services_none: 'فهرستِ خدمات خوانده نشد.',
    startup_none: 'برنامهٔ آغازی یافت نشد.',
    since: 'از {d}',
    title: 'پایشگرِ سامانه',
    search: 'جستوجویِ نام، شناسه یا کاربر',
    apps: 'برنامهها',
    background: 'کارهایِ پسزمینه',
    winproc: 'کارهایِ سامانه',
    yours: 'کارهایِ شما',
    system: 'کارهایِ سامانه و کاربرانِ دیگر',
    st_running: 'در حالِ اجرا',
    st_sleeping: 'در انتظار',
    st_stopped: 'معلق',
    st_zombie: 'بیجان',
    st_dead: 'پایانیافته',
    st_other: 'دیگر',
    sv_running: 'در حالِ اجرا',
    sv_stopped: 'ایستاده',
    sv_other: 'دیگر',
    on: 'روشن',
    off: 'خاموش',
    auto: 'خودکار',
    manual: 'دستی',
    disabled: 'ازکارافتاده',
    about: 'دربارهٔ پایشگرِ سامانه',
    aboutBody:
        'پایشگرِ سامانهٔ ولتو بی اینترنت و بی ورود کار میکند و هیچ دادهای از این رایانه بیرون نمیفرستد. پروانههایِ نرمافزارهایِ آزادِ بهکاررفته همراهِ برنامه است.',
    units: ['بایت', 'کب', 'مب', 'گب', 'تب'],
    unitsLong: ['بایت', 'کیلوبایت', 'مگابایت', 'گیگابایت', 'ترابایت'],
    bits: ['بیت/ث', 'کیلوبیت/ث', 'مگابیت/ث', 'گیگابیت/ث'],
    perSec: '/ث',
    ghz: 'گیگاهرتز',
    pct: '٪',
    deg: '°',
    dayN: '{n} روز',
    none: '—',
    na: 'ندارد',
    pct100: '۱۰۰٪',
    zero: '۰',
    secs60: '{n} ثانیه',
    menu: 'فهرست',
    processes: 'کارها',
    performance: 'کارایی',
    history: 'پیشینهٔ برنامه‌ها',
    users: 'کاربران',
    gpu: 'پردازندهٔ گرافیکی',
    engine3D: 'سه‌بعدی',
    engineCopy: 'رونوشت',
    engineVideoDecode: 'رمزگشاییِ ویدیو',
    engineVideoProcessing: 'پردازشِ ویدیو',
    engineVideoEncode: 'رمزگذاریِ ویدیو',
    engineCompute: 'محاسبه',
    dedicated: 'حافظهٔ اختصاصیِ گرافیک',
    shared: 'حافظهٔ اشتراکیِ گرافیک',
    driver: 'نگارشِ راه‌انداز',
    driverDate: 'تاریخِ راه‌انداز',
    gpuLocation: 'جایگاهِ فیزیکی',
    cpuTime: 'زمانِ پردازنده',
    readTotal: 'خوانده‌شده در کل',
    writeTotal: 'نوشته‌شده در کل',
    winMgmt: 'مدیریتِ پنجره',
    winMgmtHint: 'رفتارِ پیش‌فرضِ پنجره',
    onTop: 'همیشه رویِ پنجره‌هایِ دیگر',
    minimizeOnUse: 'کوچک کردن هنگامِ کاربرد',
    otherOpts: 'گزینه‌هایِ دیگر',
    otherHint:
        'پیشینه برایِ همهٔ کارها، پرسش پیش از حالتِ کم‌مصرف',
    histAll: 'نمایشِ پیشینه برایِ همهٔ کارها',
    askEff: 'پیش از روشن کردنِ حالتِ کم‌مصرف بپرس',
    reset: 'بازگرداندنِ همهٔ تنظیمات به پیش‌فرض',
    details: 'جزئیات',
    services: 'خدمات',
    startup: 'برنامه‌هایِ آغازی',
    settings: 'تنظیمات',
    name: 'نام',
    status: 'وضعیت',
    cpu: 'پردازنده',
    memory: 'حافظه',
    disk: 'دیسک',
    network: 'شبکه',
    pid: 'شناسه',
    ppid: 'شناسهٔ والد',
    user: 'نامِ کاربری',
    vmem: 'حافظهٔ مجازی',
    started: 'آغاز',
    runtime: 'مدتِ اجرا',
    cmd: 'خطِ فرمان',
    path: 'مسیرِ برنامه',
    read: 'خواندن',
    write: 'نوشتن',
    desc: 'شرح',
    startType: 'نوعِ آغاز',
    command: 'فرمان',
    location: 'ثبت‌شده در',
    state: 'حالت',
    count: 'کارها',
    utilization: 'میزانِ کاربرد',
    speed: 'سرعت',
    uptime: 'مدتِ روشن بودن',
    cores: 'هسته‌ها',
    logical: 'پردازنده‌هایِ منطقی',
    load: 'میانگینِ بار (۱، ۵، ۱۵ دقیقه)',
    perCore: 'پردازنده‌هایِ منطقی',
    overall: 'کاربردِ کلی',
    inUse: 'در حالِ کاربرد',
    available: 'در دسترس',
    total: 'کل',
    swap: 'حافظهٔ مبادله',
    composition: 'ترکیبِ حافظه',
    free: 'آزاد',
    removable: 'جداشدنی',
    volumes: 'درایوها',
    activity: 'خواندن و نوشتن',
    send: 'ارسال',
    receive: 'دریافت',
    sentTotal: 'ارسال‌شده در کل',
    recvTotal: 'دریافت‌شده در کل',
    temps: 'دماها',
    hottest: 'داغ‌ترین',
    critical: 'بحرانی',
    osName: 'سیستم‌عامل',
    kernel: 'هستهٔ سیستم‌عامل',
    host: 'نامِ رایانه',
    arch: 'معماری',
    bootTime: 'آغاز به کار در',
    language: 'زبان',
    languageHint: 'زبانِ این برنامه',
    speedSetting: 'سرعتِ به‌روزرسانیِ زنده',
    speedHint: 'هر چند وقت یک بار عددها تازه شوند',
    sp_high: 'زیاد (۰٫۵ ثانیه)',
    sp_normal: 'معمولی (۱ ثانیه)',
    sp_low: 'کم (۴ ثانیه)',
    sp_paused: 'درنگ‌شده',
    theme: 'پوستهٔ برنامه',
    themeHint: 'روشن، تیره یا همانندِ سامانه',
    th_system: 'پیروی از تنظیمِ سامانه',
    th_light: 'روشن',
    th_dark: 'تیره',
    defaultPage: 'صفحهٔ آغازین',
    defaultPageHint: 'صفحه‌ای که برنامه با آن باز می‌شود',
    version: 'نگارش',
  },
  en: {
    runTask: 'Run new task',
    runHint: 'Type the name of a program, folder, document or internet resource to open it.',
    run: 'Run',
    efficiency: 'Efficiency mode',
    effAsk: 'Turn on efficiency mode for «{n}»?',
    effBody:
        'Its priority is lowered so everything else stays smooth. If it becomes slow, set it back to normal.',
    endTask: 'End task',
    endTree: 'End process tree',
    props: 'Properties',
    copyName: 'Copy name',
    copyPid: 'Copy PID',
    copyCmd: 'Copy command line',
    refresh: 'Refresh now',
    pause: 'Pause',
    resume: 'Resume',
    expandAll: 'Expand all',
    collapseAll: 'Collapse all',
    clearHistory: 'Delete usage history',
    prio: 'Priority',
    prio_low: 'Low',
    prio_normal: 'Normal',
    prio_high: 'High',
    prioDone: 'Priority changed.',
    prioFail: 'Could not change the priority — more rights may be needed.',
    confirmEnd: 'End «{n}»?',
    confirmEndBody: 'If an open program is associated with this process, unsaved data will be lost.',
    confirmTreeBody: 'This process and every process it started will end. Unsaved data will be lost.',
    confirmGroupBody: 'All {c} processes of this app will end. Unsaved data will be lost.',
    cancel: 'Cancel',
    close: 'Close',
    ended: '{n} process(es) ended.',
    endFailed: 'Could not end it — it may belong to the system or another user and need more rights.',
    copied: 'Copied.',
    noRows: 'Nothing found.',
    loading: 'Reading…',
    services_none: 'The list of services could not be read.',
    startup_none: 'No startup apps found.',
    since: 'since {d}',
    title: 'System Monitor',
    search: 'Type a name, PID or user to search',
    apps: 'Apps',
    background: 'Background processes',
    winproc: 'System processes',
    yours: 'Your processes',
    system: 'System and other users',
    st_running: 'Running',
    st_sleeping: 'Waiting',
    st_stopped: 'Suspended',
    st_zombie: 'Zombie',
    st_dead: 'Ended',
    st_other: 'Other',
    sv_running: 'Running',
    sv_stopped: 'Stopped',
    sv_other: 'Other',
    on: 'Enabled',
    off: 'Disabled',
    auto: 'Automatic',
    manual: 'Manual',
    disabled: 'Disabled',
    about: 'About System Monitor',
    aboutBody:
        'Velto System Monitor works with no internet and no sign-in; nothing about this computer is ever sent anywhere. Open-source licences are included with the app.',
    units: ['B', 'KB', 'MB', 'GB', 'TB'],
    unitsLong: ['B', 'KB', 'MB', 'GB', 'TB'],
    bits: ['bps', 'Kbps', 'Mbps', 'Gbps'],
    perSec: '/s',
    ghz: 'GHz',
    pct: '%',
    deg: '°',
    dayN: '{n} d',
    none: '—',
    na: 'N/A',
    pct100: '100%',
    zero: '0',
    secs60: '{n} seconds',
    menu: 'Menu',
    processes: 'Processes',
    performance: 'Performance',
    history: 'App history',
    users: 'Users',
    gpu: 'GPU',
    engine3D: '3D',
    engineCopy: 'Copy',
    engineVideoDecode: 'Video decode',
    engineVideoProcessing: 'Video processing',
    engineVideoEncode: 'Video encode',
    engineCompute: 'Compute',
    dedicated: 'Dedicated GPU memory',
    shared: 'Shared GPU memory',
    driver: 'Driver version',
    driverDate: 'Driver date',
    gpuLocation: 'Physical location',
    cpuTime: 'CPU time',
    readTotal: 'Read in total',
    writeTotal: 'Written in total',
    winMgmt: 'Window management',
    winMgmtHint: 'Default window behaviour',
    onTop: 'Always on top',
    minimizeOnUse: 'Minimize on use',
    otherOpts: 'Other options',
    otherHint: 'History for all processes, confirmation before efficiency mode',
    histAll: 'Show history for all processes',
    askEff: 'Ask me before applying efficiency mode',
    reset: 'Reset all settings to default',
    details: 'Details',
    services: 'Services',
    startup: 'Startup apps',
    settings: 'Settings',
    name: 'Name',
    status: 'Status',
    cpu: 'CPU',
    memory: 'Memory',
    disk: 'Disk',
    network: 'Network',
    pid: 'PID',
    ppid: 'Parent PID',
    user: 'User name',
    vmem: 'Virtual memory',
    started: 'Started',
    runtime: 'Running for',
    cmd: 'Command line',
    path: 'Image path',
    read: 'Read',
    write: 'Write',
    desc: 'Description',
    startType: 'Startup type',
    command: 'Command',
    location: 'Registered in',
    state: 'State',
    count: 'Processes',
    utilization: 'Utilization',
    speed: 'Speed',
    uptime: 'Up time',
    cores: 'Cores',
    logical: 'Logical processors',
    load: 'Load average (1, 5, 15 min)',
    perCore: 'Logical processors',
    overall: 'Overall utilization',
    inUse: 'In use',
    available: 'Available',
    total: 'Total',
    swap: 'Swap',
    composition: 'Memory composition',
    free: 'Free',
    removable: 'Removable',
    volumes: 'Volumes',
    activity: 'Read and write',
    send: 'Send',
    receive: 'Receive',
    sentTotal: 'Sent in total',
    recvTotal: 'Received in total',
    temps: 'Temperatures',
    hottest: 'Hottest',
    critical: 'Critical',
    osName: 'Operating system',
    kernel: 'Kernel',
    host: 'Computer name',
    arch: 'Architecture',
    bootTime: 'Started at',
    language: 'Language',
    languageHint: 'Language of this app',
    speedSetting: 'Real time update speed',
    speedHint: 'How often the numbers refresh',
    sp_high: 'High (0.5 s)',
    sp_normal: 'Normal (1 s)',
    sp_low: 'Low (4 s)',
    sp_paused: 'Paused',
    theme: 'App theme',
    themeHint: 'Light, dark or like the system',
    th_system: 'Use system setting',
    th_light: 'Light',
    th_dark: 'Dark',
    defaultPage: 'Default start page',
    defaultPageHint: 'The page the app opens with',
    version: 'Version',
  },
  de: {
    runTask: 'Neuen Task ausführen',
    runHint: 'Name eines Programms, Ordners, Dokuments oder einer Internetressource eingeben.',
    run: 'Ausführen',
    efficiency: 'Effizienzmodus',
    effAsk: 'Effizienzmodus für «{n}» einschalten?',
    effBody: 'Die Priorität wird gesenkt, damit alles andere flüssig bleibt.',
    endTask: 'Task beenden',
    endTree: 'Prozessstruktur beenden',
    props: 'Eigenschaften',
    copyName: 'Name kopieren',
    copyPid: 'PID kopieren',
    copyCmd: 'Befehlszeile kopieren',
    refresh: 'Jetzt aktualisieren',
    pause: 'Anhalten',
    resume: 'Fortsetzen',
    expandAll: 'Alle erweitern',
    collapseAll: 'Alle reduzieren',
    clearHistory: 'Verlauf löschen',
    prio: 'Priorität',
    prio_low: 'Niedrig',
    prio_normal: 'Normal',
    prio_high: 'Hoch',
    prioDone: 'Priorität geändert.',
    prioFail: 'Priorität konnte nicht geändert werden.',
    confirmEnd: '«{n}» beenden?',
    confirmEndBody:
        'Wenn ein geöffnetes Programm zu diesem Prozess gehört, gehen nicht gespeicherte Daten verloren.',
    confirmTreeBody:
        'Dieser Prozess und alle von ihm gestarteten Prozesse werden beendet. Nicht gespeicherte Daten gehen verloren.',
    confirmGroupBody: 'Alle {c} Prozesse dieser App werden beendet. Nicht gespeicherte Daten gehen verloren.',
    cancel: 'Abbrechen',
    close: 'Schließen',
    ended: '{n} Prozess(e) beendet.',
    endFailed: 'Konnte nicht beendet werden – er gehört evtl. dem System oder einem anderen Benutzer.',
    copied: 'Kopiert.',
    noRows: 'Nichts gefunden.',
    loading: 'Wird gelesen…',
    services_none: 'Die Dienstliste konnte nicht gelesen werden.',
    startup_none: 'Keine Autostart-Apps gefunden.',
    since: 'seit {d}',
    title: 'Systemmonitor',
    search: 'Name, PID oder Benutzer suchen',
    apps: 'Apps',
    background: 'Hintergrundprozesse',
    winproc: 'Systemprozesse',
    yours: 'Ihre Prozesse',
    system: 'System und andere Benutzer',
    st_running: 'Wird ausgeführt',
    st_sleeping: 'Wartend',
    st_stopped: 'Angehalten',
    st_zombie: 'Zombie',
    st_dead: 'Beendet',
    st_other: 'Andere',
    sv_running: 'Wird ausgeführt',
    sv_stopped: 'Beendet',
    sv_other: 'Andere',
    on: 'Aktiviert',
    off: 'Deaktiviert',
    auto: 'Automatisch',
    manual: 'Manuell',
    disabled: 'Deaktiviert',
    about: 'Über Systemmonitor',
    aboutBody:
        'Der Velto-Systemmonitor arbeitet ohne Internet und ohne Anmeldung; nichts über diesen Computer wird gesendet. Die Open-Source-Lizenzen liegen der App bei.',
    units: ['B', 'KB', 'MB', 'GB', 'TB'],
    unitsLong: ['B', 'KB', 'MB', 'GB', 'TB'],
    bits: ['Bit/s', 'kBit/s', 'MBit/s', 'GBit/s'],
    perSec: '/s',
    ghz: 'GHz',
    pct: ' %',
    deg: ' °',
    dayN: '{n} T',
    none: '—',
    na: 'k. A.',
    pct100: '100 %',
    zero: '0',
    secs60: '{n} Sekunden',
    menu: 'Menü',
    processes: 'Prozesse',
    performance: 'Leistung',
    history: 'App-Verlauf',
    users: 'Benutzer',
    gpu: 'GPU',
    engine3D: '3D',
    engineCopy: 'Kopieren',
    engineVideoDecode: 'Videodecodierung',
    engineVideoProcessing: 'Videoverarbeitung',
    engineVideoEncode: 'Videocodierung',
    engineCompute: 'Berechnung',
    dedicated: 'Dedizierter GPU-Speicher',
    shared: 'Gemeinsamer GPU-Speicher',
    driver: 'Treiberversion',
    driverDate: 'Treiberdatum',
    gpuLocation: 'Physischer Standort',
    cpuTime: 'CPU-Zeit',
    readTotal: 'Insgesamt gelesen',
    writeTotal: 'Insgesamt geschrieben',
    winMgmt: 'Fensterverwaltung',
    winMgmtHint: 'Standardverhalten der Fenster',
    onTop: 'Immer im Vordergrund',
    minimizeOnUse: 'Bei Verwendung minimieren',
    otherOpts: 'Weitere Optionen',
    otherHint: 'Verlauf für alle Prozesse, Rückfrage vor dem Effizienzmodus',
    histAll: 'Verlauf für alle Prozesse anzeigen',
    askEff: 'Vor dem Effizienzmodus nachfragen',
    reset: 'Alle Einstellungen zurücksetzen',
    details: 'Details',
    services: 'Dienste',
    startup: 'Autostart-Apps',
    settings: 'Einstellungen',
    name: 'Name',
    status: 'Status',
    cpu: 'CPU',
    memory: 'Arbeitsspeicher',
    disk: 'Datenträger',
    network: 'Netzwerk',
    pid: 'PID',
    ppid: 'Übergeordnete PID',
    user: 'Benutzername',
    vmem: 'Virtueller Speicher',
    started: 'Gestartet',
    runtime: 'Laufzeit',
    cmd: 'Befehlszeile',
    path: 'Abbildpfad',
    read: 'Lesen',
    write: 'Schreiben',
    desc: 'Beschreibung',
    startType: 'Starttyp',
    command: 'Befehl',
    location: 'Eingetragen in',
    state: 'Zustand',
    count: 'Prozesse',
    utilization: 'Auslastung',
    speed: 'Geschwindigkeit',
    uptime: 'Betriebszeit',
    cores: 'Kerne',
    logical: 'Logische Prozessoren',
    load: 'Durchschnittslast (1, 5, 15 min)',
    perCore: 'Logische Prozessoren',
    overall: 'Gesamtauslastung',
    inUse: 'In Verwendung',
    available: 'Verfügbar',
    total: 'Gesamt',
    swap: 'Auslagerungsspeicher',
    composition: 'Speicheraufteilung',
    free: 'Frei',
    removable: 'Wechseldatenträger',
    volumes: 'Volumes',
    activity: 'Lesen und Schreiben',
    send: 'Senden',
    receive: 'Empfangen',
    sentTotal: 'Insgesamt gesendet',
    recvTotal: 'Insgesamt empfangen',
    temps: 'Temperaturen',
    hottest: 'Höchste',
    critical: 'Kritisch',
    osName: 'Betriebssystem',
    kernel: 'Kernel',
    host: 'Computername',
    arch: 'Architektur',
    bootTime: 'Gestartet um',
    language: 'Sprache',
    languageHint: 'Sprache dieser App',
    speedSetting: 'Aktualisierungsgeschwindigkeit',
    speedHint: 'Wie oft die Werte aktualisiert werden',
    sp_high: 'Hoch (0.5 s)',
    sp_normal: 'Normal (1 s)',
    sp_low: 'Niedrig (4 s)',
    sp_paused: 'Angehalten',
    theme: 'App-Design',
    themeHint: 'Hell, dunkel oder wie das System',
    th_system: 'Systemeinstellung verwenden',
    th_light: 'Hell',
    th_dark: 'Dunkel',
    defaultPage: 'Standard-Startseite',
    defaultPageHint: 'Die Seite, mit der die App startet',
    version: 'Version',
  },
};

// ---- texts and formatting

let L = 'fa';
let numberFormats = new Map();  // decimals -> Intl.NumberFormat, for the current language
let dateFormat = null;
let collator = null;

function setLanguage(lang) {
  L = Object.prototype.hasOwnProperty.call(I18N, lang) ? lang : 'fa';
  numberFormats = new Map();
  dateFormat = null;
  collator = null;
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

function sortBy(list, key, dir) {
  if (!collator) collator = new Intl.Collator(LOCALES[L], {numeric: true, sensitivity: 'base'});
  return list.sort((x, y) => {
    const a = x[key];
    const b = y[key];
    if (typeof a === 'string' || typeof b === 'string') {
      return collator.compare(a == null ? '' : String(a), b == null ? '' : String(b)) * dir;
    }
    return ((Number(a) || 0) - (Number(b) || 0)) * dir;
  });
}

function matches(p, q) {
  if (!q) return true;
  const needle = q.toLowerCase();
  const has = (v) => typeof v === 'string' && v.toLowerCase().includes(needle);
  return has(p.name) || String(p.pid).includes(needle) || has(p.user) || has(p.cmd);
}

// ---- stored settings: "vl.sysmon." + name, the value as JSON text

// Each stored value is checked for its shape: a value of the wrong kind is as unreadable as one that
// does not parse, and gives the default.
function makeStore(getStorage) {
  const storage = () => {
    try {
      return getStorage();
    } catch (e) {
      return null;
    }
  };
  return {
    get(name, fallback, valid) {
      try {
        const raw = storage().getItem(STORE_PREFIX + name);
        if (raw === null) return fallback;
        const value = JSON.parse(raw);
        return valid && !valid(value) ? fallback : value;
      } catch (e) {
        return fallback;
      }
    },
    set(name, value) {
      try {
        storage().setItem(STORE_PREFIX + name, JSON.stringify(value));
      } catch (e) {
        // A storage that cannot be written drops the setting without a message.
      }
    },
    remove(name) {
      try {
        storage().removeItem(STORE_PREFIX + name);
      } catch (e) {
      }
    },
  };
}

const isBool = (v) => typeof v === 'boolean';
const isObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
const isView = (v) => PAGES.includes(v) || v === 'settings';

function readOptions(stored) {
  const opt = Object.assign({}, DEFAULT_OPT);
  if (isObject(stored))
    for (const k of Object.keys(DEFAULT_OPT))
      if (isBool(stored[k])) opt[k] = stored[k];
  return opt;
}

function readSort(stored) {
  const sort = {};
  for (const k of Object.keys(DEFAULT_SORT)) {
    const s = isObject(stored) ? stored[k] : null;
    const ok = Array.isArray(s) && s.length === 2 && typeof s[0] === 'string' && (s[1] === 1 || s[1] === -1);
    sort[k] = ok ? [s[0], s[1]] : DEFAULT_SORT[k].slice();
  }
  return sort;
}

// The page state at load, from the store.
function readState(store) {
  // A stored view that is no view opens processes; only a missing one defers to the default page.
  let page = store.get('page', null);
  if (page === null) page = store.get('defaultPage', 'processes', (v) => PAGES.includes(v));
  if (!isView(page)) page = 'processes';
  return {
    page,
    speed: store.get('speed', 'normal', (v) => Object.prototype.hasOwnProperty.call(SPEEDS, v)),
    theme: store.get('theme', 'system', (v) => THEMES.includes(v)),
    q: '',
    snap: null,
    procs: [],
    self: 0,
    me: null,
    lastAt: 0,
    dt: 1,
    sel: null,
    open: {},
    perfSel: store.get('perfSel', 'cpu', (v) => typeof v === 'string'),
    perCore: store.get('perCore', false, isBool),
    sort: readSort(store.get('sort', null)),
    services: null,
    startup: null,
    timer: 0,
    busy: false,
    hist: {cpu: [], mem: [], diskR: [], diskW: [], cores: [], net: {}, temp: [], gpu: {}},
    gpus: [],
    gpuProcs: {},
    appPids: null,
    appsAt: 0,
    diskRate: null,
    opt: readOptions(store.get('opt', null)),
    usage: store.get('usage', null, isObject),
    groups: null,
    userGroups: null,
  };
}

function push(series, value) {
  series.push(isNum(value) ? value : 0);
  if (series.length > HN) series.splice(0, series.length - HN);
}

// Takes one snapshot and process reply into the state at monotonic time `now` (ms).
function takeSample(S, snap, reply, now) {
  S.dt = S.lastAt ? Math.max(0.05, (now - S.lastAt) / 1000) : 1;
  S.lastAt = now;
  S.snap = isObject(snap) ? snap : {};
  S.procs = reply && Array.isArray(reply.processes) ? reply.processes : [];
  S.self = reply && isNum(reply.self) ? reply.self : 0;
  if (S.me == null) {
    const own = S.procs.find((p) => p && p.pid === S.self);
    if (own && typeof own.user === 'string') S.me = own.user;
  }
  let read = 0;
  let written = 0;
  for (const p of S.procs) {
    p.readRate = (isNum(p.read) ? p.read : 0) / S.dt;
    p.writeRate = (isNum(p.written) ? p.written : 0) / S.dt;
    read += p.readRate;
    written += p.writeRate;
  }
  const h = S.hist;
  const cpu = isObject(S.snap.cpu) ? S.snap.cpu : {};
  const mem = isObject(S.snap.memory) ? S.snap.memory : {};
  push(h.cpu, cpu.usage);
  push(h.mem, mem.total > 0 ? (mem.used / mem.total) * 100 : 0);
  push(h.diskR, read);
  push(h.diskW, written);
  (Array.isArray(cpu.cores) ? cpu.cores : []).forEach((core, i) => {
    if (!h.cores[i]) h.cores[i] = [];
    push(h.cores[i], core && core.usage);
  });
  for (const n of Array.isArray(S.snap.networks) ? S.snap.networks : []) {
    if (!n || typeof n.name !== 'string') continue;
    if (!Object.prototype.hasOwnProperty.call(h.net, n.name)) h.net[n.name] = {rx: [], tx: []};
    push(h.net[n.name].rx, n.rx_per_s);
    push(h.net[n.name].tx, n.tx_per_s);
  }
  let hottest = 0;
  for (const s of Array.isArray(S.snap.temps) ? S.snap.temps : []) {
    if (s && isNum(s.c) && s.c > hottest) hottest = s.c;
  }
  push(h.temp, hottest);
  S.diskRate = {read, write: written};
}

function takeGpus(S, reply) {
  S.gpus = reply && Array.isArray(reply.gpus) ? reply.gpus : [];
  S.gpuProcs = reply && isObject(reply.procs) ? reply.procs : {};
  for (const g of S.gpus) {
    if (!g || g.id == null) continue;
    const id = String(g.id);
    if (!Object.prototype.hasOwnProperty.call(S.hist.gpu, id)) S.hist.gpu[id] = {util: [], mem: [], eng: {}};
    const series = S.hist.gpu[id];
    push(series.util, g.util);
    push(series.mem, g.ded_total ? g.ded_used : g.shared_used);
    if (isObject(g.engines)) {
      for (const [name, value] of Object.entries(g.engines)) {
        if (!Object.prototype.hasOwnProperty.call(series.eng, name)) series.eng[name] = [];
        push(series.eng[name], value);
      }
    }
  }
}

// ---- icons: 24-unit line drawings in the text colour

const ICONS = {
  menu: '<path d="M4 6.5h16M4 12h16M4 17.5h16"/>',
  search: '<circle cx="10.5" cy="10.5" r="6"/><path d="M15 15l5 5"/>',
  processes:
      '<rect x="3.5" y="4.5" width="17" height="15" rx="2"/><path d="M3.5 9.5h17M3.5 14.5h17M9 9.5v10"/>',
  performance: '<path d="M3.5 19.5h17"/><path d="M4.5 15.5l4.5-5 3.5 3 6.5-7"/><path d="M15 6.5h4v4"/>',
  users: '<circle cx="9" cy="8.5" r="3.2"/><path d="M3.5 19.5c.5-3.3 2.7-5.3 5.5-5.3s5 2 5.5 5.3"/>' +
      '<circle cx="16.5" cy="9" r="2.6"/><path d="M16 14.3c2.4-.2 4 1.6 4.5 4.7"/>',
  details: '<path d="M9.5 6.5h10M9.5 12h10M9.5 17.5h10"/>' +
      '<circle cx="5.5" cy="6.5" r="1"/><circle cx="5.5" cy="12" r="1"/><circle cx="5.5" cy="17.5" r="1"/>',
  services: '<circle cx="12" cy="12" r="3"/><path d="M12 3.5v3M12 17.5v3M3.5 12h3M17.5 12h3M6 6l2.1 2.1' +
      'M15.9 15.9L18 18M6 18l2.1-2.1M15.9 8.1L18 6"/>',
  startup: '<path d="M12 3c2.9 2 4.3 5.1 4.3 8.8L14.4 16H9.6l-1.9-4.2C7.7 8.1 9.1 5 12 3z"/>' +
      '<circle cx="12" cy="10" r="1.6"/><path d="M7.9 12.6L5.5 15.5l2.9 1M16.1 12.6l2.4 2.9-2.9 1M10.5 18.5' +
      'L12 21l1.5-2.5"/>',
  history: '<circle cx="12" cy="12" r="8.5"/><path d="M12 7.5V12l3 2"/>',
  run: '<rect x="4" y="4" width="16" height="16" rx="2.5"/><path d="M12 8.5v7M8.5 12h7"/>',
  leaf: '<path d="M5.5 18.5C5.5 10.5 10.5 5 19 4.5c.5 8.8-4.8 14-12 14"/><path d="M5.5 18.5l7-7"/>',
  settings:
      '<circle cx="12" cy="12" r="2.8"/><path d="M11.1 3h1.8l1 2.7 1.2.5 2.6-1.2 1.3 1.3-1.2 2.6.5 1.2' +
      ' 2.7 1v1.8l-2.7 1-.5 1.2 1.2 2.6-1.3 1.3-2.6-1.2-1.2.5-1 2.7h-1.8l-1-2.7-1.2-.5-2.6 1.2-1.3-1.3' +
      ' 1.2-2.6-.5-1.2-2.7-1v-1.8l2.7-1 .5-1.2L5 6.3 6.3 5l2.6 1.2 1.2-.5z"/>',
  end: '<circle cx="12" cy="12" r="8.5"/><path d="M6 6l12 12"/>',
  tree:
      '<circle cx="6.5" cy="5.5" r="2"/><circle cx="17.5" cy="12" r="2"/><circle cx="17.5" cy="18.5" r="2"/>' +
      '<path d="M6.5 7.5v11h9M6.5 12h9"/>',
  refresh: '<path d="M19.5 12a7.5 7.5 0 1 1-2.2-5.3"/><path d="M19.5 4.5v4h-4"/>',
  pause: '<path d="M9 5.5v13M15 5.5v13"/>',
  play: '<path d="M8 5.5v13l10-6.5z"/>',
  info: '<circle cx="12" cy="12" r="8.5"/><path d="M12 11v5.5M12 7.5v.2"/>',
  copy: '<rect x="8.5" y="8.5" width="11" height="11" rx="2"/>' +
      '<path d="M15.5 8.5V6A1.5 1.5 0 0 0 14 4.5H6A1.5 1.5 0 0 0 4.5 6v8A1.5 1.5 0 0 0 6 15.5h2.5"/>',
  chev: '<path d="M9.5 6l6 6-6 6"/>',
  app: '<rect x="3.5" y="5" width="17" height="14" rx="2"/><path d="M3.5 9h17"/>',
  expand: '<path d="M7 6.5l5 5 5-5M7 12.5l5 5 5-5"/>',
  collapse: '<path d="M7 11.5l5-5 5 5M7 17.5l5-5 5 5"/>',
};

function icon(name) {
  return (
      '<svg class="ic ic-' + name +
      '" viewBox="0 0 24 24" aria-hidden="true" fill="none" stroke="currentColor"' +
      ' stroke-width="1.6" stroke-linecap="round" stroke-linejoin="round">' + (ICONS[name] || '') + '</svg>');
}

// ---- the page (native mode only)

let S = null;
let store = null;
let IPC = null;
const $ = (id) => document.getElementById(id);

// Renderers of the views by name; settings has none, it is built when opened.
const RENDER = {};
// List loaders of the services and start-up views, run on their first visit and by refresh.
const LOADERS = {};
// Command-bar actions that belong to the views (run, eff, end, tree, props, clearhist).
const ACTIONS = {};

function call(cmd, args) { return new Promise((resolve) => resolve(IPC.invoke(cmd, args || {}))); }

function errorText(e) { return e && typeof e === 'object' && e.message ? e.message : String(e); }

// Builds an element; string children become text nodes, so system texts never turn into markup.
function el(tag, props, ...children) {
  const node = document.createElement(tag);
  for (const [k, v] of Object.entries(props || {})) {
    if (v == null || v === false) continue;
    if (k === 'class')
      node.className = v;
    else if (k === 'text')
      node.textContent = v;
    else if (k === 'icon')
      node.insertAdjacentHTML('afterbegin', icon(v));
    else if (k.startsWith('on'))
      node.addEventListener(k.slice(2), v);
    else
      node.setAttribute(k, v === true ? '' : v);
  }
  for (const c of children.flat())
    if (c != null) node.append(c instanceof Node ? c : String(c));
  return node;
}

function render() {
  const renderer = RENDER[S.page];
  if (renderer) renderer();
}

function selPids() {
  if (typeof S.sel === 'string' && S.sel.startsWith('p:')) {
    const pid = Number(S.sel.slice(2));
    return S.procs.some((p) => p.pid === pid) ? [pid] : [];
  }
  const group = [].concat(S.groups || [], S.userGroups || []).find((g) => g && g.key === S.sel);
  return group && Array.isArray(group.pids) ? group.pids.slice() : [];
}

// ---- theme and language

function applyTheme() {
  if (S.theme === 'system')
    document.documentElement.removeAttribute('data-theme');
  else
    document.documentElement.setAttribute('data-theme', S.theme);
}

function applyLang() {
  const root = document.documentElement;
  root.lang = L;
  root.dir = L === 'fa' ? 'rtl' : 'ltr';
  document.title = t('title');
  setLanguage(L);
  document.querySelectorAll('[data-t]').forEach((e) => (e.textContent = t(e.dataset.t)));
  document.querySelectorAll('[data-t-title]').forEach((e) => {
    e.title = t(e.dataset.tTitle);
    e.setAttribute('aria-label', e.title);
  });
  $('q').placeholder = t('search');
  buildRail();
}

function buildRail() {
  const rail = $('rail');
  const button = (view) =>
      el('button', {class: view === S.page ? 'on' : null, 'data-view': view, title: t(view), icon: view},
         el('span', {text: t(view)}));
  rail.replaceChildren(...PAGES.map(button), el('div', {class: 'grow'}), button('settings'));
  rail.classList.toggle('mini', store.get('mini', false, isBool));
}

// ---- navigation and the command bar

function go(view) {
  if (!isView(view)) view = 'processes';
  S.page = view;
  store.set('page', view);
  S.sel = null;
  document.querySelectorAll('#rail button').forEach((b) => b.classList.toggle('on', b.dataset.view === view));
  document.querySelectorAll('main.page > section')
      .forEach((s) => s.classList.toggle('on', s.id === 'pg-' + view));
  $('pageTitle').textContent = t(view);
  if ((view === 'services' || view === 'startup') && S[view] == null && LOADERS[view]) LOADERS[view]();
  if (view === 'settings') buildSettings();
  renderCmdbar();
  render();
}

function anyOpen() { return Object.values(S.open).some(Boolean); }

function renderCmdbar() {
  const v = S.page;
  const n = v === 'settings' ? 0 : selPids().length;
  const paused = S.speed === 'paused';
  const on = (views) => views.includes(v);
  const buttons = [
    ['run', 'runTask', 'run', v !== 'settings', true],
    ['eff', 'efficiency', 'leaf', on(['processes', 'details']), n >= 1],
    ['clearhist', 'clearHistory', 'history', v === 'history', true],
    ['end', 'endTask', 'end', on(['processes', 'details', 'users']), n >= 1],
    ['tree', 'endTree', 'tree', on(['processes', 'details']), n === 1],
    ['props', 'props', 'info', on(['processes', 'details', 'users']), n === 1],
    [
      'expandall', anyOpen() ? 'collapseAll' : 'expandAll', anyOpen() ? 'collapse' : 'expand',
      v === 'processes', true
    ],
    ['refresh', 'refresh', 'refresh', v !== 'settings', true],
    [
      'pause', paused ? 'resume' : 'pause', paused ? 'play' : 'pause',
      !on(['settings', 'services', 'startup']), true
    ],
  ];
  $('cmdbar').replaceChildren(
      ...buttons.filter((b) => b[3])
          .map(
              ([act, key, ic, , enabled]) =>
                  el('button',
                     {class: act === 'end' ? 'danger' : null, 'data-act': act, disabled: !enabled, icon: ic},
                     el('span', {text: t(key)}))),
  );
}

const BAR = {
  refresh() {
    if ((S.page === 'services' || S.page === 'startup') && LOADERS[S.page])
      LOADERS[S.page]();
    else
      tick();
  },
  pause() {
    if (S.speed === 'paused') {
      S.speed = store.get(
          'speedBefore', 'normal', (v) => Object.prototype.hasOwnProperty.call(SPEEDS, v) && SPEEDS[v] > 0);
    } else {
      store.set('speedBefore', S.speed);
      S.speed = 'paused';
    }
    store.set('speed', S.speed);
    schedule();
    renderCmdbar();
  },
  expandall() {
    if (anyOpen())
      S.open = {};
    else
      for (const g of S.groups || [])
        if (g && Array.isArray(g.pids) && g.pids.length > 1) S.open[g.key] = true;
    renderCmdbar();
    render();
  },
};

function runAction(act) {
  const f = BAR[act] || ACTIONS[act];
  if (f) f();
}

// ---- refresh loop

function tick() {
  if (S.busy) return Promise.resolve();
  S.busy = true;
  return Promise.all([call('sysmon_snapshot'), call('sysmon_processes')])
      .then(
          ([snap, reply]) => {
            takeSample(S, snap, reply, performance.now());
            accumulateUsage();
            call('sysmon_gpus').then((r) => takeGpus(S, r), () => {});
            const now = Date.now();
            if (!S.appsAt || now - S.appsAt > 5000) {
              S.appsAt = now;
              call('sysmon_app_windows')
                  .then(
                      (r) => (S.appPids = new Set(r && Array.isArray(r.pids) ? r.pids : [])),
                      () => {},
                  );
            }
            render();
          },
          (e) => toast(errorText(e)),
          )
      .catch((e) => console.error(e))
      .finally(() => {
        S.busy = false;
      });
}

// The app history view adds its accounting here.
function accumulateUsage() {}

function schedule() {
  clearInterval(S.timer);
  S.timer = 0;
  const ms = SPEEDS[S.speed];
  if (ms) S.timer = setInterval(() => document.visibilityState !== 'hidden' && tick(), ms);
}

// ---- tables

function setHead(table, cells, widths) {
  const old = table.querySelector('colgroup');
  if (old) old.remove();
  table.insertBefore(
      el('colgroup', null,
         widths.map((w) => el('col', {style: 'width:' + (w === 'auto' ? 'auto' : w + 'px')}))),
      table.tHead);
  table.tHead.replaceChildren(el('tr', null, cells));
}

function th(table, key, label, numeric, big) {
  const sort = S.sort[table];
  const arrow = sort && sort[0] === key ? (sort[1] > 0 ? '▲' : '▼') : null;
  return el(
      'th', {class: numeric ? 'num' : null, 'data-sort': table + ':' + key},
      big != null ? el('div', {class: 'big', text: big}) : null, el('span', {class: 'lbl', text: label}),
      arrow ? el('span', {class: 'arrow', text: arrow}) : null);
}

function onHeadClick(cell) {
  const [table, key] = cell.dataset.sort.split(':');
  const sort = S.sort[table] || [key, 1];
  S.sort[table] = sort[0] === key ? [key, -sort[1]] : [key, cell.classList.contains('num') ? -1 : 1];
  store.set('sort', S.sort);
  render();
}

function selectRow(row) {
  S.sel = row.dataset.key;
  document.querySelectorAll('tr.sel').forEach((r) => r.classList.remove('sel'));
  row.classList.add('sel');
  renderCmdbar();
}

function toggleGroup(key, open) {
  S.open[key] = open;
  render();
}

// ---- dialog, toast, menu

// `content` is a node, a list of nodes, or a plain text (never parsed as markup).
function dialog(content, buttons, wide) {
  const dlg = $('dlg');
  dlg.className = 'dialog' + (wide ? ' wide' : '');
  const foot = el('div', {class: 'foot'});
  let first = null;
  let primary = null;
  for (const b of buttons || []) {
    const button = el('button', {class: b.primary ? 'primary' : null, text: b.text});
    button.addEventListener('click', () => {
      closeDialog();
      if (b.action) b.action();
    });
    foot.append(button);
    first = first || button;
    if (b.primary && !primary) primary = button;
  }
  const focus = primary || first;
  dlg.replaceChildren(el('div', {class: 'body'}, content), foot);
  $('scrim').hidden = false;
  if (focus) focus.focus();
}

function closeDialog() {
  $('scrim').hidden = true;
  $('dlg').replaceChildren();
}

let toastTimer = 0;
function toast(text) {
  const box = $('toast');
  box.textContent = text;
  box.hidden = false;
  clearTimeout(toastTimer);
  toastTimer = setTimeout(() => (box.hidden = true), 3800);
}

// Items: { text, icon, action, disabled, danger } or { sep: true }.
function menu(pos, items) {
  const box = $('ctx');
  if (!items || !items.length) return hideMenu();
  box.replaceChildren(
      ...items.map(
          (it) => it.sep ? el('div', {class: 'sep'}) :
                           el('button', {
                             class: it.danger ? 'danger' : null,
                             disabled: !!it.disabled,
                             icon: it.icon || null,
                             onclick: () => {
                               hideMenu();
                               if (it.action) it.action();
                             }
                           },
                              el('span', {text: it.text}))),
  );
  box.hidden = false;
  const w = box.offsetWidth;
  const h = box.offsetHeight;
  box.style.left = Math.max(4, Math.min(pos.x, innerWidth - w - 4)) + 'px';
  box.style.top = Math.max(4, Math.min(pos.y, innerHeight - h - 4)) + 'px';
}

function hideMenu() { $('ctx').hidden = true; }

// Filled in by the processes view: the context menu of a row.
function rowMenuItems() { return []; }

// ---- settings

function buildSettings() {
  const card = (title, hint, control, sub) => el(
      'div', {class: 'card' + (sub ? ' sub' : '')},
      el('label', {class: 'lbl'}, el('b', {text: title}), hint ? el('small', {text: hint}) : null), control);
  const choice = (values, current, label, onchange) => {
    const select =
        el('select', {onchange: (e) => onchange(e.target.value)},
           values.map((v) => el('option', {value: v, selected: v === current, text: label(v)})));
    select.value = current;
    return select;
  };
  const check = (name) => el('input', {
    type: 'checkbox',
    checked: S.opt[name],
    'data-opt': name,
    onchange: (e) => {
      S.opt[name] = e.target.checked;
      store.set('opt', S.opt);
      if (name === 'onTop')
        call('velto_window_ctl', {op: S.opt.onTop ? 'ontop' : 'notontop'}).catch(() => {});
    }
  });
  const names = {fa: 'فارسی', en: 'English', de: 'Deutsch'};
  const meta = document.querySelector('meta[name="velto-version"]');
  $('settings')
      .replaceChildren(
          card(
              t('language'), t('languageHint'),
              choice(
                  ['fa', 'en', 'de'], L, (v) => names[v],
                  (v) => {
                    setLanguage(v);
                    store.set('lang', v);
                    applyLang();
                    go('settings');
                  })),
          card(
              t('speedSetting'), t('speedHint'),
              choice(
                  Object.keys(SPEEDS), S.speed, (v) => t('sp_' + v),
                  (v) => {
                    S.speed = v;
                    store.set('speed', v);
                    schedule();
                  })),
          card(
              t('theme'), t('themeHint'),
              choice(
                  THEMES, S.theme, (v) => t('th_' + v),
                  (v) => {
                    S.theme = v;
                    store.set('theme', v);
                    applyTheme();
                  })),
          card(
              t('defaultPage'), t('defaultPageHint'),
              choice(
                  PAGES, store.get('defaultPage', 'processes', (v) => PAGES.includes(v)), t,
                  (v) => store.set('defaultPage', v))),
          card(t('winMgmt'), t('winMgmtHint')),
          card(t('onTop'), null, check('onTop'), true),
          card(t('minimizeOnUse'), null, check('minimizeOnUse'), true),
          card(t('otherOpts'), t('otherHint')),
          card(t('histAll'), null, check('histAll'), true),
          card(t('askEff'), null, check('askEff'), true),
          el('div', {class: 'card'},
             el('button', {id: 'resetBtn', text: t('reset'), onclick: resetSettings})),
          el('div', {class: 'about'}, el('h2', {text: t('about')}), el('p', {text: t('aboutBody')}),
             el('p', {class: 'ver', text: t('version') + ' ' + versionText(meta ? meta.content : '')})),
      );
}

function resetSettings() {
  for (const k of RESET_KEYS) store.remove(k);
  location.reload();
}

// ---- keys

function visibleRows() {
  const section = document.querySelector('main.page > section.on');
  return section ? Array.from(section.querySelectorAll('tbody tr[data-key]')) : [];
}

function onKey(e) {
  const k = e.key;
  const ctrl = e.ctrlKey || e.metaKey;
  const q = $('q');
  if (k === 'Escape') {
    hideMenu();
    if (!$('scrim').hidden) closeDialog();
    if (document.activeElement === q) {
      q.value = '';
      S.q = '';
      render();
    }
    return;
  }
  if (!$('scrim').hidden) return;
  const letter = k.length === 1 ? k.toLowerCase() : '';
  if (ctrl && letter === 'f') {
    e.preventDefault();
    q.focus();
    q.select();
  } else if (k === 'F5' || (ctrl && letter === 'r')) {
    e.preventDefault();
    tick();
  } else if ((e.altKey || e.ctrlKey) && letter === 'n') {
    e.preventDefault();
    runAction('run');
  } else if (e.ctrlKey && k === 'Tab') {
    e.preventDefault();
    const cycle = PAGES.concat('settings');
    go(cycle[(cycle.indexOf(S.page) + (e.shiftKey ? -1 : 1) + cycle.length) % cycle.length]);
  } else if (document.activeElement && /^(INPUT|SELECT|TEXTAREA)$/.test(document.activeElement.tagName)) {
    return;
  } else if (k === 'Delete') {
    if (selPids().length) runAction(e.shiftKey ? 'tree' : 'end');
  } else if (k === 'ArrowDown' || k === 'ArrowUp') {
    const rows = visibleRows();
    if (!rows.length) return;
    e.preventDefault();
    let i = rows.findIndex((r) => r.dataset.key === S.sel);
    i = i < 0 ? 0 : Math.max(0, Math.min(rows.length - 1, i + (k === 'ArrowDown' ? 1 : -1)));
    selectRow(rows[i]);
    rows[i].scrollIntoView({block: 'nearest'});
  } else if ((k === 'ArrowRight' || k === 'ArrowLeft') && /^[gu]:/.test(S.sel || '')) {
    e.preventDefault();
    const opens = document.documentElement.dir === 'rtl' ? 'ArrowLeft' : 'ArrowRight';
    toggleGroup(S.sel, k === opens);
  }
}

// ---- events

function bind() {
  $('railToggle').addEventListener('click', () => {
    const mini = !$('rail').classList.contains('mini');
    $('rail').classList.add('anim');
    $('rail').classList.toggle('mini', mini);
    store.set('mini', mini);
  });
  $('rail').addEventListener('click', (e) => {
    const b = e.target.closest('button[data-view]');
    if (b) go(b.dataset.view);
  });
  $('cmdbar').addEventListener('click', (e) => {
    const b = e.target.closest('button[data-act]');
    if (b && !b.disabled) runAction(b.dataset.act);
  });
  let searchTimer = 0;
  $('q').addEventListener('input', () => {
    clearTimeout(searchTimer);
    searchTimer = setTimeout(() => {
      S.q = $('q').value.trim();
      render();
    }, 120);
  });
  const area = document.querySelector('main.page');
  area.addEventListener('click', (e) => {
    const head = e.target.closest('th[data-sort]');
    if (head) return onHeadClick(head);
    const row = e.target.closest('tbody tr[data-key]');
    if (row) selectRow(row);
  });
  area.addEventListener('dblclick', (e) => {
    const row = e.target.closest('tbody tr[data-key]');
    if (!row) return;
    const expander = row.querySelector('.exp');
    if (expander && expander.offsetParent !== null)
      toggleGroup(row.dataset.key, !S.open[row.dataset.key]);
    else if (row.dataset.key.startsWith('p:') || selPids().length === 1)
      runAction('props');
  });
  area.addEventListener('contextmenu', (e) => {
    const row = e.target.closest('tbody tr[data-key]');
    if (!row) return;
    e.preventDefault();
    selectRow(row);
    menu({x: e.clientX, y: e.clientY}, rowMenuItems());
  });
  document.addEventListener('mousedown', (e) => {
    if (!$('ctx').hidden && !$('ctx').contains(e.target)) hideMenu();
  });
  $('scrim').addEventListener('click', (e) => {
    if (e.target === $('scrim')) closeDialog();
  });
  document.addEventListener('keydown', onKey);
  document.addEventListener('visibilitychange', () => document.visibilityState === 'visible' && tick());
  addEventListener('resize', () => S.page === 'performance' && render());
  matchMedia('(prefers-color-scheme: dark)').addEventListener('change', render);
}

// ---- start

function start() {
  IPC = window.__VL_IPC__;
  store = makeStore(() => window.localStorage);
  setLanguage(chooseLang(store.get('lang', null), window.__VL_BOOT_LANG, navigator.language));
  S = readState(store);
  $('app').hidden = false;
  document.querySelectorAll('[data-icon]')
      .forEach((e) => e.insertAdjacentHTML('afterbegin', icon(e.dataset.icon)));
  applyTheme();
  applyLang();
  bind();
  if (S.opt.onTop) call('velto_window_ctl', {op: 'ontop'}).catch(() => {});
  // Runs at once, also while the window is still hidden behind the splash: the hand-over must not
  // show an empty page, and nothing here waits for a frame.
  tick().finally(() => {
    try {
      go(S.page);
      setTimeout(tick, 400);
    } finally {
      call('velto_app_ready').catch((e) => toast('ready: ' + errorText(e)));
    }
  });
  go(S.page);
  schedule();
}

if (typeof module === 'object' && module.exports) {
  module.exports = {
    I18N,
    LOCALES,
    PAGES,
    SPEEDS,
    HN,
    RESET_KEYS,
    setLanguage,
    t,
    nf,
    pct,
    bytes,
    mb,
    rate,
    bits,
    dur,
    when,
    esc,
    chooseLang,
    versionText,
    sortBy,
    matches,
    makeStore,
    readState,
    takeSample,
    takeGpus,
    icon,
    ICONS
  };
} else if (document.documentElement.classList.contains('native')) {
  start();
}
