'use strict';
// Holds the stand-in server against tedious, a TDS client that was not written here.

const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { test } = require('node:test');
const { ISOLATION_LEVEL, Request, TYPES } = require('tedious');
const { StandIn, run, settle } = require('./stand_in');

const utc = (text) => new Date(text + 'Z');
const GUID = '01234567-89AB-CDEF-0123-456789ABCDEF';
const LONG_TEXT = 'ab\u{1F600}\u0416'.repeat(300000);
const LONG_BYTES = Buffer.alloc(3000000, 'stand-in');

// The column's type, tedious's type with its options, a value, and how the server must understand it.
const PARAMETERS = [
  ['bit', TYPES.Bit, {}, true, '1'],
  ['tinyint', TYPES.TinyInt, {}, 255, '255'],
  ['smallint', TYPES.SmallInt, {}, -32768, '-32768'],
  ['int', TYPES.Int, {}, 2147483647, '2147483647'],
  ['bigint', TYPES.BigInt, {}, '-9007199254740991', '-9007199254740991'],
  ['real', TYPES.Real, {}, -1.5, '-1.5'],
  ['float', TYPES.Float, {}, 1e300, '1e+300'],
  ['decimal(9,2)', TYPES.Decimal, { precision: 9, scale: 2 }, -1234567.25, '-1234567.25'],
  ['numeric(38,4)', TYPES.Numeric, { precision: 38, scale: 4 }, 12345678901.5, '12345678901.5000'],
  ['smallmoney', TYPES.SmallMoney, {}, -214748.25, '-214748.2500'],
  ['money', TYPES.Money, {}, 123456789012.5, '123456789012.5000'],
  ['smalldatetime', TYPES.SmallDateTime, {}, utc('2079-06-06T23:59:00'), '2079-06-06 23:59:00'],
  ['datetime', TYPES.DateTime, {}, utc('1753-01-01T12:34:56.997'), '1753-01-01 12:34:56.997'],
  ['date', TYPES.Date, {}, utc('9999-12-31T00:00:00'), '9999-12-31'],
  ['time(3)', TYPES.Time, { scale: 3 }, utc('1970-01-01T23:59:59.999'), '23:59:59.999'],
  ['datetime2(7)', TYPES.DateTime2, { scale: 7 }, utc('2020-02-29T01:02:03.456'), '2020-02-29 01:02:03.4560000'],
  ['datetimeoffset(0)', TYPES.DateTimeOffset, { scale: 0 }, utc('2020-02-29T01:02:03'), '2020-02-29 01:02:03 +00:00'],
  ['uniqueidentifier', TYPES.UniqueIdentifier, {}, GUID, GUID],
  ['char(3)', TYPES.Char, { length: 3 }, '\u20ACb ', '\u20ACb '],
  ['varchar(9)', TYPES.VarChar, { length: 9 }, 'Gr\u00FC\u00DFe', 'Gr\u00FC\u00DFe'],
  ['nchar(2)', TYPES.NChar, { length: 2 }, '\u{1F600}', '\u{1F600}'],
  ['nvarchar(9)', TYPES.NVarChar, { length: 9 }, '', ''],
  ['binary(2)', TYPES.Binary, { length: 2 }, Buffer.from([1, 0]), '0x0100'],
  ['varbinary(9)', TYPES.VarBinary, { length: 9 }, Buffer.from([0xFF]), '0xFF'],
  ['varchar(max)', TYPES.VarChar, { length: Infinity }, '\u00E9', '\u00E9'],
  ['nvarchar(max)', TYPES.NVarChar, { length: Infinity }, '\u0416', '\u0416'],
  ['varbinary(max)', TYPES.VarBinary, { length: Infinity }, Buffer.from([2]), '0x02'],
  ['text', TYPES.Text, {}, '\u00E9', '\u00E9'],
  ['ntext', TYPES.NText, {}, '\u0416', '\u0416'],
  ['image', TYPES.Image, {}, Buffer.from([3]), '0x03'],
];

// What tedious cannot send: a T-SQL expression, and the value that it must read.
const COLUMNS = [
  ["CAST('9223372036854775807' AS bigint)", '9223372036854775807'],
  ['-99999999999999999999999999999999999999', -1e38],
  ["CAST('-922337203685477.5808' AS money)", -922337203685477.5808],
  ["CAST('2020-01-01 00:30 +05:30' AS datetimeoffset(4))", utc('2019-12-31T19:00:00')],
  ["CAST(N'\u0416' COLLATE Cyrillic_General_CI_AS AS varchar(2))", '\u0416'],
  ["CAST(N'\u65E5\u672C' COLLATE Japanese_CI_AS AS varchar(max))", '\u65E5\u672C'],
  ["CAST(N'\u0141' COLLATE SQL_Latin1_General_CP1250_CI_AS AS text)", '\u0141'],
  ["CAST('' AS varchar(max))", ''],
  ["CAST(N'<a>\u0416</a>' AS xml)", '<a>\u0416</a>'],
  ['CAST(0x58 AS hierarchyid)', Buffer.from([0x58])],
  ['CAST(NULL AS geometry)', null],
  ['CAST(NULL AS sql_variant)', null],
  ...[['7', 7], ['1.25', 1.25], ['1e3', 1000], ['$2', 2], ["'e'", 'e'], ["N'\u0416'", '\u0416'],
    ['0x01', Buffer.from([1])], [`{guid '${GUID}'}`, GUID], ["{ts '2020-01-02 03:04:05'}", utc('2020-01-02T03:04:05')],
    ["CAST('2020-01-02 03:04:05.6' AS datetime2(1))", utc('2020-01-02T03:04:05.6')],
  ].map(([held, value]) => [`CAST(${held} AS sql_variant)`, value]),
];

const createTable = (cases, nullability = '') =>
  `CREATE TABLE t (${cases.map(([type], n) => `c${n} ${type} ${nullability}`).join()})`;

function insert(connection, cases, values) {
  return run(connection, `INSERT t VALUES (${cases.map((_, n) => `@p${n}`).join()})`,
    (request) => cases.forEach(([, type, options], n) => request.addParameter(`p${n}`, type, values[n], options)));
}

function makeCertificate(t) {
  const directory = fs.mkdtempSync(path.join(os.tmpdir(), 'judge-'));
  t.after(() => fs.rmSync(directory, { recursive: true }));
  const files = { certificate: path.join(directory, 'certificate.pem'), key: path.join(directory, 'key.pem') };
  execFileSync('openssl', ['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-subj', '/CN=localhost',
    '-out', files.certificate, '-keyout', files.key], { stdio: 'ignore' });
  return files;
}

const VERSIONS = {
  '7_4': /./,
  '7_3_A': /./,
  '7_2': /^(?!date$|time|datetime2|datetimeoffset)/,
  '7_1': /^(?!date$|time|datetime2|datetimeoffset|.*max)/,
};

for (const [tdsVersion, known] of Object.entries(VERSIONS)) {
  for (const nullability of ['NULL', 'NOT NULL']) {
    test(`every type goes there and back in TDS ${tdsVersion}, ${nullability}`, async (t) => {
      const server = await StandIn.start(t);
      const cases = PARAMETERS.filter(([type]) => known.test(type));
      const rows = [cases.map((each) => each[3]), ...(nullability === 'NULL' ? [cases.map(() => null)] : [])];
      const connection = await server.connect({ tdsVersion });
      await run(connection, createTable(cases, nullability));
      for (const row of rows) {
        await insert(connection, cases, row);
      }
      assert.deepEqual((await server.sql('SELECT * FROM t'))[0].split('|'), cases.map((each) => each[4]));
      assert.deepEqual((await run(connection, 'SELECT * FROM t')).rows, rows);
    });
  }
}

test('types that only the server sends are read', async (t) => {
  const connection = await (await StandIn.start(t)).connect();
  for (const [expression, value] of COLUMNS) {
    assert.deepEqual((await run(connection, `SELECT ${expression}`)).rows, [[value]], expression);
  }
});

test('megabytes pass through TLS, with and without an announced length', async (t) => {
  const server = await StandIn.start(t, { ...makeCertificate(t), encryption: 'required' });
  const connection = await server.connect({ encrypt: true, serverName: 'localhost' });
  for (const plp of ['known', 'unknown']) {
    await server.command('configure', { plp, chunk: 7001 });
    const { rows: [[text, bytes]] } = await run(connection, 'SELECT @text, @bytes', (request) => {
      request.addParameter('text', TYPES.NVarChar, LONG_TEXT);
      request.addParameter('bytes', TYPES.VarBinary, LONG_BYTES);
    });
    assert.ok(text === LONG_TEXT && bytes.equals(LONG_BYTES));
  }
  await assert.rejects(server.connect(), /requires encryption/);
});

test('logins: a wrong password, NTLM, a named instance, routing', async (t) => {
  const server = await StandIn.start(t, { instance: 'Sales', ntlm: 'CORP:alice:secret' });
  const ask = async (connecting, text) => (await run(await connecting, text)).rows[0][0];
  const windows = (password) => ({ type: 'ntlm', options: { domain: 'CORP', userName: 'alice', password } });
  await assert.rejects(server.connect({}, { type: 'default', options: { userName: 'tester', password: 'x' } }),
    /Login failed for user 'tester'/);
  await assert.rejects(server.connect({}, windows('wrong')), /Login failed/);
  assert.equal(await ask(server.connect({}, windows('secret')), 'SELECT SUSER_NAME()'), 'CORP\\alice');
  assert.equal(await ask(server.connect({ instanceName: 'sales' }), 'SELECT DB_NAME()'), 'test');
  const gateway = await StandIn.start(t, { route: `${server.host}:${server.port}`, edition: 5 });
  assert.equal(await ask(gateway.connect(), "SELECT SERVERPROPERTY('EngineEdition')"), 3);
});

test('procedures, prepared statements, messages and errors', async (t) => {
  const server = await StandIn.start(t);
  await server.sql(`CREATE TABLE t (id int PRIMARY KEY)
    GO
    CREATE PROCEDURE p @in int, @long nvarchar(max) OUTPUT, @short money OUTPUT AS
      PRINT 'working' SELECT @long = @in, @short = @in / 4.0 RETURN 7`);
  const connection = await server.connect();
  const messages = [];
  connection.on('infoMessage', (info) => messages.push(info.message));
  const { outputs, status } = await run(connection, 'dbo.p', (request) => {
    request.addOutputParameter('long', TYPES.NVarChar, null, { length: Infinity });
    request.addOutputParameter('short', TYPES.Money);
    request.addParameter('in', TYPES.Int, 5);
  }, 'callProcedure');
  assert.deepEqual([outputs, status, messages], [{ long: '5', short: 1.25 }, 7, ['working']]);

  let finished;
  const prepared = new Request('INSERT t VALUES (@id)', (error, count) => finished(error, count));
  prepared.addParameter('id', TYPES.Int);
  await settle((done) => { prepared.on('prepared', done); connection.prepare(prepared); });
  const execute = (id) => settle((done) => { finished = done; connection.execute(prepared, { id }); });
  await execute(1);
  await execute(2);
  await assert.rejects(execute(1), { number: 2627, class: 14 });
  assert.deepEqual(await server.sql('SELECT * FROM t'), ['1', '2']);
});

test("a transaction is the session's own until it commits, and ends with its connection", async (t) => {
  const server = await StandIn.start(t);
  await server.sql('CREATE TABLE t (id int PRIMARY KEY)');
  const [first, second] = [await server.connect(), await server.connect()];
  const begin = () => settle((done) => first.beginTransaction(done, 'named', ISOLATION_LEVEL.SERIALIZABLE));
  await begin();
  await run(first, 'INSERT t VALUES (1)');
  assert.deepEqual((await run(second, 'SELECT * FROM t')).rows, []);
  await settle((done) => first.commitTransaction(done));
  await begin();
  await run(first, 'INSERT t VALUES (2), (3)');
  const blocked = run(second, 'INSERT t VALUES (2) -- waits');
  await server.command('await_request', { match: 'waits' });
  await server.command('drop', { connection: 1 });
  await blocked;
  assert.deepEqual(await server.sql('SELECT * FROM t'), ['1', '2']);
});

test('an attention ends a wait and a long result, and the next request gets its own answer', async (t) => {
  const server = await StandIn.start(t);
  const connection = await server.connect();
  const waiting = assert.rejects(run(connection, "WAITFOR DELAY '01:00'"), { code: 'ECANCEL' });
  await server.command('await_request', { match: 'WAITFOR' });
  connection.cancel();
  await waiting;
  await assert.rejects(run(connection, 'SELECT value FROM GENERATE_SERIES(1, 2000000000)',
    (request) => request.once('row', () => connection.cancel())), { code: 'ECANCEL' });
  assert.deepEqual((await run(connection, 'SELECT 5')).rows, [[5]]);
});

test('a bulk load carries every type, and a rejected one leaves nothing', async (t) => {
  const server = await StandIn.start(t);
  await server.sql(createTable(PARAMETERS) + ' CREATE UNIQUE INDEX once ON t (c3)');
  const connection = await server.connect();
  const load = (rows) => settle((done) => {
    const bulk = connection.newBulkLoad('t', { keepNulls: true }, done);
    PARAMETERS.forEach(([, type, options], n) => bulk.addColumn(`c${n}`, type, { nullable: true, ...options }));
    connection.execBulkLoad(bulk, rows);
  });
  const numbered = (id) => PARAMETERS.map((each, n) => (n === 3 ? id : each[3]));
  const rows = [...Array.from({ length: 300 }, (_, id) => numbered(id)), PARAMETERS.map(() => null)];
  assert.equal(await load(rows), rows.length);
  await assert.rejects(load([numbered(-1), numbered(0)]), { number: 2601 });
  assert.deepEqual((await run(connection, 'SELECT * FROM t')).rows, rows);
});

test("Wireshark's dissector finds nothing malformed in an exchange", async (t) => {
  const server = await StandIn.start(t);
  await server.command('record');
  const connection = await server.connect();
  // The dissector of Wireshark 4.0 stumbles over these, also in the bytes that tedious sends.
  const cases = PARAMETERS.filter(([type]) => !/^(n?text|image|date|datetime2.*)$/.test(type));
  await run(connection, createTable(cases), undefined, 'execSqlBatch');
  await settle((done) => connection.beginTransaction(done));
  await insert(connection, cases, cases.map((each) => each[3]));
  await insert(connection, cases, cases.map(() => null));
  await run(connection, 'SELECT * FROM t');
  await assert.rejects(run(connection, 'SELECT 1 / 0'), { number: 8134 });
  const records = await server.command('dissect');
  assert.deepEqual(records.filter(({ record }) => record === 'fault'), []);
  assert.ok(records.some(({ text }) => text.includes('Remote Procedure Call')));
});
