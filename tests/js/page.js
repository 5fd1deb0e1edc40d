// The page script as the build serves it: the parts of web/src/ joined in the order of its parts.txt,
// compiled as one module, whose exports are the pure functions the tests call.
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const Module = require('node:module');

const dir = path.join(__dirname, '..', '..', 'web', 'src');
const parts = fs.readFileSync(path.join(dir, 'parts.txt'), 'utf8').split('\n').filter(Boolean);
const script = parts.map((part) => fs.readFileSync(path.join(dir, part), 'utf8')).join('');

const page = new Module(path.join(dir, 'app.js'), module);
page.filename = path.join(dir, 'app.js');
page.paths = Module._nodeModulePaths(dir);
page._compile(script, page.filename);
module.exports = page.exports;
