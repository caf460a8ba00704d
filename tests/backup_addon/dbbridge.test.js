'use strict';
// Drives the built add-on (path in DBBRIDGE_ADDON) from a real node process. Backup files are
// made with node's own crypto (OpenSSL), the xz tool and xxhsum.
const test = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync, spawnSync } = require('node:child_process');

const addonPath = process.env.DBBRIDGE_ADDON;
assert.ok(addonPath, 'DBBRIDGE_ADDON must name the built dbbridge.node');
const addon = require(addonPath);

// ---- fixtures
const tmpRoot = fs.mkdtempSync(path.join(os.tmpdir(), 'dbbridge-node-'));
test.after(() => fs.rmSync(tmpRoot, { recursive: true, force: true }));
let dirCount = 0;
function freshDir() {
  const dir = path.join(tmpRoot, String(++dirCount));
  fs.mkdirSync(dir);
  return dir;
}

function sample(n, seed) {
  const b = Buffer.alloc(n);
  let x = seed >>> 0;
  for (let i = 0; i < n; i++) {
    x = (Math.imul(x, 1103515245) + 12345) >>> 0;
    b[i] = Math.floor(i / 97) % 3 === 0 ? x >>> 24 : 97 + ((i * 7 + seed) % 26);
  }
  return b;
}
const be32 = (v) => { const b = Buffer.alloc(4); b.writeUInt32BE(v >>> 0); return b; };
const xz = (data, args = []) => execFileSync('xz', [...args, '-c'], { input: data, maxBuffer: 1 << 28 });
const xxh32 = (data) => parseInt(execFileSync('xxhsum', ['-H0'], { input: data }).toString().slice(0, 8), 16);
const md5Hex = (bytes) => crypto.createHash('md5').update(bytes).digest('hex');
function cbc(algorithm, key, iv, data) {
  const c = crypto.createCipheriv(algorithm, key, iv);
  c.setAutoPadding(false);
  return Buffer.concat([c.update(data), c.final()]);
}

// First format: leading field, digest field, IV, AES-128-CBC of the LZMA-alone stream, final piece.
function v1File(db, passwordBytes) {
  const stream = xz(db, ['--format=lzma']);
  const keyText = md5Hex(passwordBytes);
  const iv = crypto.randomBytes(16);
  const padded = Buffer.concat([stream, Buffer.alloc((16 - (stream.length % 16)) % 16)]);
  const digest = Buffer.from(md5Hex(db));
  for (let i = 0; i < 32; i++) digest[i] ^= keyText.charCodeAt(i);
  return Buffer.concat([Buffer.from([1, 0, 0, 0]), digest, Buffer.alloc(32, 7), iv,
    cbc('aes-128-cbc', Buffer.from(keyText.slice(0, 16), 'latin1'), iv, padded),
    Buffer.from([stream.length % 16])]);
}

// Second format: header, XXH32, file list and XZ stream, AES-256-CBC per 64 KiB segment.
function v2File(files, key) {
  const list = [be32(files.length)];
  for (const [name, bytes] of files) list.push(be32(Buffer.byteLength(name)), Buffer.from(name), be32(bytes.length));
  const body = Buffer.concat([...list, xz(Buffer.concat(files.map((f) => f[1])))]);
  let plain = Buffer.concat([Buffer.from('YDB4.0'), be32(14 + body.length), be32(xxh32(body)), body]);
  plain = Buffer.concat([plain, Buffer.alloc((16 - (plain.length % 16)) % 16)]);
  const k = Buffer.alloc(32);
  Buffer.from(key).copy(k, 0, 0, 32);
  const parts = [];
  for (let at = 0; at < plain.length; at += 65536)
    parts.push(cbc('aes-256-cbc', k, Buffer.alloc(16), plain.subarray(at, at + 65536)));
  return Buffer.concat(parts);
}

// Compares values and the order of their keys.
function sameAnswer(actual, expected) {
  assert.deepStrictEqual(actual, expected);
  assert.equal(JSON.stringify(actual), JSON.stringify(expected));
}

// ---- module and getVersion
test('registers exactly the four functions in order', () => {
  assert.deepStrictEqual(Object.keys(addon),
    ['getVersion', 'parseBinNet', 'decompressAndDecryptDb', 'decompressAndDecryptDb_V2']);
  for (const f of Object.values(addon)) assert.equal(typeof f, 'function');
});

test('getVersion ignores its arguments', () => {
  assert.equal(addon.getVersion(), '1.0.0');
  assert.equal(addon.getVersion('a', 2), '1.0.0');
});

// ---- argument checks
test('argument checks answer result 1 or 2', () => {
  const fn = () => {};
  const count = { result: 1, error_message: 'Wrong number of arguments' };
  const type = { result: 2, error_message: 'Wrong arguments' };
  const cases = [
    ['v1 no arguments', () => addon.decompressAndDecryptDb(), count],
    ['v1 two', () => addon.decompressAndDecryptDb('a', 'b'), count],
    ['v1 four', () => addon.decompressAndDecryptDb('a', 'b', 'c', 'd'), count],
    ['v1 number password', () => addon.decompressAndDecryptDb('a', 'b', 5), type],
    ['v1 number input', () => addon.decompressAndDecryptDb(1, 'b', 'c'), type],
    ['v2 three', () => addon.decompressAndDecryptDb_V2('a', 'b', 'c'), count],
    ['v2 string callback', () => addon.decompressAndDecryptDb_V2('a', 'b', 'c', 'd'), type],
    ['v2 number key', () => addon.decompressAndDecryptDb_V2('a', 'b', 3, fn), type],
    ['v2 object folder', () => addon.decompressAndDecryptDb_V2('a', {}, 'c', fn), type],
    ['parse none', () => addon.parseBinNet(), count],
    ['parse two', () => addon.parseBinNet(Buffer.alloc(9), Buffer.alloc(9)), count],
    ['parse string', () => addon.parseBinNet('record'), type],
    ['parse number', () => addon.parseBinNet(12), type],
  ];
  for (const [name, call, expected] of cases) {
    const answer = call();
    assert.deepStrictEqual(answer, expected, name);
    assert.equal(JSON.stringify(answer), JSON.stringify(expected), name);
  }
});

test('v2 refuses a non-function fourth argument before touching any file', () => {
  const dir = freshDir();
  const input = path.join(dir, 'backup.bin');
  fs.writeFileSync(input, v2File([['a', Buffer.from('x')]], 'key'));
  const out = path.join(dir, 'out');
  fs.mkdirSync(out);
  sameAnswer(addon.decompressAndDecryptDb_V2(input, out + '/', 'key', 42), { result: 2, error_message: 'Wrong arguments' });
  assert.deepStrictEqual(fs.readdirSync(out), []);
});

// ---- first format
test('decompressAndDecryptDb restores a database', () => {
  const dir = freshDir();
  const db = sample(300000, 1);
  const input = path.join(dir, 'backup.enc');
  const output = path.join(dir, 'chat.db');
  fs.writeFileSync(input, v1File(db, Buffer.from('secret pass')));
  sameAnswer(addon.decompressAndDecryptDb(input, output, Buffer.from('secret pass').toString('base64')), { result: 0 });
  assert.ok(fs.readFileSync(output).equals(db));
  assert.deepStrictEqual(fs.readdirSync(dir).sort(), ['backup.enc', 'chat.db']);
});

test('the password is Base64 text', () => {
  const dir = freshDir();
  const db = sample(2000, 2);
  const output = path.join(dir, 'out.db');
  const fail = (code) => ({ result: 3, inner_error: code, error_message: 'Something went wrong while decrypting' });
  // [password bytes the file was made with, password text given, answer]
  const cases = [
    ['pass', 'cGFzcw==', { result: 0 }],
    ['pass', 'cGFzcw', { result: 0 }],          // unpadded
    ['pass', 'cGFzcw==trailing', { result: 0 }], // after "=" nothing counts
    ['pass', 'cGFzcw!x', { result: 0 }],        // nor after a foreign character
    ['pas', 'cGFz', { result: 0 }],             // four characters, three bytes
    ['pa', 'cGE', { result: 0 }],               // three characters, two bytes
    ['p', 'cA', { result: 0 }],                 // two characters, one byte
    ['pas', 'cGFzc', { result: 0 }],            // a single leftover character gives nothing
    ['p\u00e9', Buffer.from('p\u00e9', 'latin1').toString('base64'), { result: 0 }],
  ];
  for (const [bytes, text, expected] of cases) {
    const input = path.join(dir, 'in.enc');
    fs.writeFileSync(input, v1File(db, Buffer.from(bytes, 'latin1')));
    sameAnswer(addon.decompressAndDecryptDb(input, output, text), expected, text);
    assert.ok(fs.readFileSync(output).equals(db), text);
  }
  const input = path.join(dir, 'in.enc');
  for (const text of ['', '=cGFzcw', '*cGFzcw', 'AGFiYw==' /* "\0abc" */])
    sameAnswer(addon.decompressAndDecryptDb(input, output, text), fail(-1));
  const wrong = addon.decompressAndDecryptDb(input, output, 'd3Jvbmc=');
  assert.equal(wrong.result, 3);
  assert.notEqual(wrong.inner_error, 0);
  sameAnswer(addon.decompressAndDecryptDb(path.join(dir, 'missing'), output, 'cA'), fail(-2));
});

test('a failed first-format restore keeps the existing output', () => {
  const dir = freshDir();
  const input = path.join(dir, 'in.enc');
  const output = path.join(dir, 'chat.db');
  fs.writeFileSync(output, 'yesterday');
  const file = v1File(sample(100000, 3), Buffer.from('pw'));
  fs.writeFileSync(input, file.subarray(0, file.length >> 1));
  const cut = addon.decompressAndDecryptDb(input, output, 'cHc=');
  assert.equal(cut.result, 3);
  assert.notEqual(cut.inner_error, 0);
  fs.writeFileSync(input, file);
  assert.equal(addon.decompressAndDecryptDb(input, output, 'bm90IHB3').result, 3);
  assert.equal(fs.readFileSync(output, 'utf8'), 'yesterday');
  assert.deepStrictEqual(fs.readdirSync(dir).sort(), ['chat.db', 'in.enc']);
});

// ---- second format
test('decompressAndDecryptDb_V2 restores the carried files and never calls back', () => {
  const dir = freshDir();
  const files = [['chat.db', sample(400000, 4)], ['chat.db-shm', Buffer.alloc(0)], ['chat.db-wal', sample(9000, 5)]];
  const input = path.join(dir, 'backup.bin');
  fs.writeFileSync(input, v2File(files, 'a key of more than thirty-two bytes'));
  const out = path.join(dir, 'out');
  fs.mkdirSync(out);
  let called = 0;
  const answer = addon.decompressAndDecryptDb_V2(input, out + '/', 'a key of more than thirty-two bytes',
    () => { called++; }, 'extra', 5);
  sameAnswer(answer, { result: 0 });
  for (const [name, bytes] of files) assert.ok(fs.readFileSync(path.join(out, name)).equals(bytes), name);
  assert.deepStrictEqual(fs.readdirSync(out).sort(), ['chat.db', 'chat.db-shm', 'chat.db-wal']);

  sameAnswer(addon.decompressAndDecryptDb_V2(input, out + '/', 'wrong key', () => { called++; }),
    { result: 3, inner_error: -110, error_message: 'invalid signature' });
  sameAnswer(addon.decompressAndDecryptDb_V2(path.join(dir, 'missing'), out + '/', 'k', () => { called++; }),
    { result: 3, inner_error: -1, error_message: "can't open input file" });
  fs.writeFileSync(input, v2File([['../escape', Buffer.from('x')]], 'k'));
  sameAnswer(addon.decompressAndDecryptDb_V2(input, out + '/', 'k', () => { called++; }),
    { result: 3, inner_error: -103, error_message: 'read header fail. error:-6' });
  assert.equal(fs.existsSync(path.join(dir, 'escape')), false);
  assert.equal(called, 0);
});

test('the second-format restore reports its progress on standard output', () => {
  const dir = freshDir();
  const input = path.join(dir, 'backup.bin');
  fs.writeFileSync(input, v2File([['one', Buffer.from('1')], ['two', Buffer.from('22')]], 'k'));
  const script = `const a = require(${JSON.stringify(addonPath)});
    const r = a.decompressAndDecryptDb_V2(${JSON.stringify(input)}, ${JSON.stringify(dir + '/')}, 'k', () => {});
    process.stderr.write(JSON.stringify(r));`;
  const run = spawnSync(process.execPath, ['-e', script], { encoding: 'utf8' });
  assert.equal(run.status, 0, run.stderr);
  assert.equal(run.stderr, '{"result":0}');
  assert.equal(run.stdout,
    `found file: ${dir}/one\nfound file: ${dir}/two\nstart decompress\nlist_files.size(): 2\n`);
});

test('a second-format restore that cannot write its decrypted content answers an I/O failure, not a wrong key', () => {
  const dir = freshDir();
  const input = path.join(dir, 'backup.bin');
  fs.writeFileSync(input, v2File([['chat.db', sample(1500000, 6)]], 'k'));
  assert.ok(fs.statSync(input).size > 256 * 1024);
  const out = path.join(dir, 'out');
  fs.mkdirSync(out);
  const script = `const a = require(${JSON.stringify(addonPath)});
    const r = a.decompressAndDecryptDb_V2(${JSON.stringify(input)}, ${JSON.stringify(out + '/')}, 'k', () => {});
    process.stderr.write(JSON.stringify(r));`;
  // The child may write files of at most 128 KiB (as on a full disk); the signal for going past is ignored, so
  // the write fails with an error. A sanitizer runtime preloaded for the add-on is for node only: the shell
  // does not run under ThreadSanitizer's.
  const { LD_PRELOAD: preload, ...env } = process.env;
  if (preload) env.DBBRIDGE_NODE_PRELOAD = preload;
  const limited = 'trap "" XFSZ; ulimit -f 256; ' +
    '[ -z "$DBBRIDGE_NODE_PRELOAD" ] || export LD_PRELOAD="$DBBRIDGE_NODE_PRELOAD"; exec "$0" -e "$1"';
  const run = spawnSync('/bin/sh', ['-c', limited, process.execPath, script], { encoding: 'utf8', env });
  assert.equal(run.status, 0, run.stderr);
  sameAnswer(JSON.parse(run.stderr), { result: 3, inner_error: -5, error_message: 'decompress fail' });
  assert.deepStrictEqual(fs.readdirSync(out), []);
});

// ---- message records
const entry = (id, value) => Buffer.concat([be32(id), be32(value.length), value]);
const rec = (...entries) => Buffer.concat(entries);
const i32 = (v) => { const b = Buffer.alloc(4); b.writeInt32BE(v); return b; };
const i64 = (v) => { const b = Buffer.alloc(8); b.writeBigInt64BE(BigInt(v)); return b; };
const str = (s) => Buffer.from(s, 'utf8');

test('parseBinNet turns a record into objects', () => {
  const record = rec(
    entry(1, str('outer field never shown')),
    entry(5, rec(entry(30, i32(1024)), entry(31, i32(2)), entry(99, str('skip')), entry(32, i32(-7)),
      entry(33, str('jpg')), entry(34, Buffer.from([0xff, 0xff, 0xff, 0xff])))),
    entry(8, rec(entry(100, i32(1)), entry(101, i32(12345)), entry(102, i32(0)), entry(103, i32(5)))),
    entry(6, rec(entry(40, str('link')), entry(41, i32(3)), entry(42, i32(4)), entry(43, str('{"x":1}')),
      entry(44, i32(2)), entry(45, str('open')), entry(46, str('p=1')), entry(47, str('Tiêu đề')),
      entry(48, str('https://example.test/a')), entry(49, str('thumb.png')), entry(50, str('desc')),
      entry(66, str('rest')))),
    entry(6, Buffer.alloc(0)),
    entry(7, rec(entry(80, i32(77)), entry(81, i64('9007199254740993')), entry(82, i64(-5)), entry(83, i32(1)),
      entry(84, i64(1700000000123)), entry(85, i64(0)), entry(86, str('first')), entry(86, str('second')),
      entry(87, str('att')), entry(88, str('from')), entry(89, str('skipped')), entry(90, str('ok')))),
    entry(6, rec(entry(47, str('second link')), entry(41, Buffer.from([0, 0, 0, 9, 0xaa])))),
    entry(8, rec(entry(100, i32(2)), entry(101, i32(-1)))),
    entry(2, str('x')),
  );
  const expected = {
    dataSource: 1,
    data: {
      property: { size: 1024, subType: 2, type: -7, ext: 'jpg', color: -1 },
      attachs: [
        { type: 'link', catId: 3, id: 4, extInfo: '{"x":1}', childNumber: 2, action: 'open', params: 'p=1',
          title: 'Tiêu đề', href: 'https://example.test/a', thumb: 'thumb.png', description: 'desc', remains: 'rest' },
        { title: 'second link', catId: 9 },
      ],
      quote: { ownerId: 77, cliMsgId: 9007199254740992, globalMsgId: -5, cliMsgType: 1, ts: 1700000000123, ttl: 0,
        msg: 'first', attach: 'att', fromD: 'from', quoteStatus: 'ok' },
      mentions: [{ type: 1, uid: 12345, pos: 0, len: 5 }, { type: 2, uid: -1 }],
    },
    result: 0,
  };
  sameAnswer(addon.parseBinNet(record), expected);
});

test('parseBinNet answers malformed records', () => {
  const offset = "ASSERT : 'offset + sizeof(int) < buffersize'";
  const prop = entry(5, rec(entry(30, i32(1)), entry(33, str('a'))));
  const cases = [
    ['unknown ids only', rec(entry(1, str('a')), entry(99, str('b'))), { dataSource: 1, data: {}, result: 0 }],
    ['empty buffer', Buffer.alloc(0), { result: 3, error_message: 'Something went wrong while parsing' }],
    ['empty slice', Buffer.alloc(8).subarray(4, 4), { result: 3, error_message: 'Something went wrong while parsing' }],
    ['seven bytes', Buffer.alloc(7), { result: 4, error_message: offset }],
    ['empty last value', rec(entry(1, str('a')), entry(2, Buffer.alloc(0))), { result: 4, error_message: offset }],
    ['negative length', Buffer.concat([be32(1), Buffer.from([0x80, 0, 0, 1]), str('abc')]),
      { result: 4, error_message: "ASSERT : 'length>=0'" }],
    ['length one too long', Buffer.concat([be32(1), be32(4), str('abc')]),
      { result: 4, error_message: "ASSERT : 'offset + length <= buffersize'" }],
    ['empty id 5', rec(entry(5, Buffer.alloc(0)), entry(1, str('z'))),
      { dataSource: 1, data: {}, result: 4, error_message: "ASSERT : 'length>0'" }],
    ['empty id 7 after a property', rec(prop, entry(7, Buffer.alloc(0)), entry(1, str('z'))),
      { dataSource: 1, data: { property: { size: 1, ext: 'a' } }, result: 4, error_message: "ASSERT : 'length>0'" }],
    ['empty string field', rec(entry(5, rec(entry(30, i32(1)), entry(33, Buffer.alloc(0)), entry(34, i32(2))))),
      { dataSource: 1, data: {}, result: 4, error_message: "ASSERT : 'length>0'" }],
    ['empty id 8', rec(prop, entry(8, Buffer.alloc(0)), entry(1, str('z'))),
      { dataSource: 1, data: { property: { size: 1, ext: 'a' } }, result: 4, error_message: "ASSERT : 'buffersize>0'" }],
    ['empty id 6 skipped', rec(entry(6, Buffer.alloc(0)), entry(1, str('z'))), { dataSource: 1, data: { attachs: [] }, result: 0 }],
    ['broken nested link', rec(entry(6, Buffer.alloc(3))),
      { dataSource: 1, data: {}, result: 4, error_message: offset }],
    ['repeated id 5', rec(prop, entry(9, str('-')), prop), { dataSource: 1, data: { property: { size: 1, ext: 'a' } }, result: 0 }],
    ['no id 8, no mentions', rec(prop), { dataSource: 1, data: { property: { size: 1, ext: 'a' } }, result: 0 }],
  ];
  for (const [name, record, expected] of cases) {
    const answer = addon.parseBinNet(record);
    assert.deepStrictEqual(answer, expected, name);
    assert.equal(JSON.stringify(answer), JSON.stringify(expected), name);
  }
});

test('mentions are gathered once from every id-8 entry', () => {
  const m = (uid) => entry(8, rec(entry(101, i32(uid))));
  const answer = addon.parseBinNet(rec(m(1), entry(5, rec(entry(30, i32(0)))), m(2), m(3)));
  sameAnswer(answer, { dataSource: 1, data: { property: { size: 0 }, mentions: [{ uid: 1 }, { uid: 2 }, { uid: 3 }] }, result: 0 });
});
