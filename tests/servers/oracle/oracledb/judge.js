'use strict';
// Holds the stand-in Oracle server against node-oracledb in its Thin mode, a client that was not written here.

const assert = require('node:assert/strict');
const { execFile, execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { test } = require('node:test');
const oracledb = require('oracledb');
const { ControlChannel } = require('../../standin/control_channel');

class StandIn extends ControlChannel {
  static start(t, settings = {}) {
    return super.start(t, 'oracle', { profile: '12c', ...settings });
  }

  // Each request with its fields.
  async requests() {
    const requests = [];
    for (const { record, ...fields } of await this.command('requests')) {
      if (record === 'request') {
        requests.push({ ...fields, fields: {} });
      } else {
        requests.at(-1).fields = fields;
      }
    }
    return requests;
  }

  // With the answers of the workload, which orawire's own run of it shares.
  static startWithWorkload(t) {
    return StandIn.start(t, {
      answers: path.join(__dirname, 'workload.json'), dictionary: path.join(__dirname, 'dictionary.json'),
    });
  }

  connect(password = 'tiger', user = 'scott') {
    const connectString = `${this.host}:${this.port}/ORCL`;
    return oracledb.getConnection({ user, password, connectString, connectTimeout: 20 });
  }
}

test('logs on with the 11g verifier and off again', async (t) => {
  const server = await StandIn.start(t);
  await server.command('record');
  const connection = await server.connect();
  assert.equal(connection.oracleServerVersionString, '12.1.0.2.0');
  assert.deepEqual((await connection.execute("SELECT 'x' AS X FROM DUAL")).rows, [['x']]);
  await connection.close();
  await server.command('await_request', { match: 'detach' });

  const requests = await server.requests();
  assert.deepEqual(requests.map((request) => request.text || request.kind), [requests[0].text, 'services',
    'node-oracledb', 'datatypes', 'auth', 'authPassword', 'execute', 'logoff', 'detach']);
  const [auth, proof] = requests.filter((request) => request.kind === 'call').slice(0, 2);
  assert.equal(auth.fields.user, 'scott');
  // The client answered the challenge with its own 48-byte part, and the server recovered the password from it.
  assert.match(proof.fields.AUTH_SESSKEY, /^[0-9A-F]{96}$/);
  assert.equal(proof.fields.password, 'tiger');

  const { messages, faults } = await server.dissection();
  assert.deepEqual(faults, []);
  assert.ok(messages.some((message) => message.includes('Set Protocol')));
  assert.ok(messages.some((message) => message.includes('Set Datatypes')));
});

test('runs a query of literals, and is told of one that the stand-in does not know', async (t) => {
  const server = await StandIn.start(t);
  const connection = await server.connect();
  t.after(() => connection.close());
  const result = await connection.execute("SELECT 'it''s' AS T, -12345 AS N, 0 AS Z, 1000000 AS M FROM DUAL");
  assert.deepEqual(result.rows, [["it's", -12345, 0, 1000000]]);
  assert.deepEqual(result.metaData.map((column) => [column.name, column.dbTypeName]),
    [['T', 'VARCHAR2'], ['N', 'NUMBER'], ['Z', 'NUMBER'], ['M', 'NUMBER']]);
  assert.deepEqual((await connection.execute('SELECT 7 AS N FROM DUAL')).rows, [[7]]);
  await assert.rejects(connection.execute('SELECT * FROM EMP'), /^Error: ORA-00900: invalid SQL statement/);
  assert.deepEqual((await connection.execute("SELECT 'again' AS A FROM DUAL")).rows, [['again']]);
});

test('logs on and queries over TLS', async (t) => {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'stand-in-tls-'));
  t.after(() => fs.rmSync(folder, { recursive: true }));
  const [certificate, key] = [path.join(folder, 'server.pem'), path.join(folder, 'server.key')];
  execFileSync('openssl', ['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-subj', '/CN=localhost', '-addext',
    'subjectAltName=DNS:localhost', '-days', '2', '-keyout', key, '-out', certificate], { stdio: 'ignore' });
  const server = await StandIn.start(t, { certificate, key });
  // Node takes further trusted certificates only when it starts.
  const client = `const oracledb = require('oracledb');
    oracledb.getConnection({ user: 'scott', password: 'tiger', connectString: 'tcps://localhost:${server.port}/ORCL' })
      .then(async (c) => { console.log(JSON.stringify((await c.execute("SELECT 'over TLS' AS X FROM DUAL")).rows));
                           await c.close(); });`;
  const output = await new Promise((resolve, reject) => {
    execFile(process.execPath, ['-e', client], { env: { ...process.env, NODE_EXTRA_CA_CERTS: certificate } },
      (error, stdout) => (error ? reject(error) : resolve(stdout)));
  });
  assert.deepEqual(JSON.parse(output), [['over TLS']]);
  const connect = (await server.requests())[0];
  assert.match(connect.text, /\(PROTOCOL=tcps\)/);
});

test('is refused with ORA-01017 for a wrong password or an unknown user', async (t) => {
  const server = await StandIn.start(t);
  for (const [user, password] of [['scott', 'tigers'], ['scott', 'TIGER'], ['nobody', 'tiger']]) {
    await assert.rejects(server.connect(password, user), (error) => {
      assert.equal(error.errorNum, 1017);
      assert.match(error.message, /^ORA-01017: invalid username\/password; logon denied/);
      return true;
    });
  }
});

test('describes and fetches every type of the workload', async (t) => {
  const server = await StandIn.startWithWorkload(t);
  const connection = await server.connect();
  t.after(() => connection.close());
  const result = await connection.execute('SELECT * FROM TYPES', [], {
    fetchTypeHandler: (column) => (column.name === 'ANY_NUMBER' ? { type: oracledb.STRING } : undefined),
  });
  // A bare NUMBER describes with precision 0 and scale -127; NUMBER(10,2) with its own.
  assert.deepEqual(result.metaData.map((column) => column.dbTypeName), ['NUMBER', 'NUMBER', 'BINARY_FLOAT',
    'BINARY_DOUBLE', 'CHAR', 'VARCHAR2', 'DATE', 'TIMESTAMP', 'TIMESTAMP WITH TIME ZONE',
    'TIMESTAMP WITH LOCAL TIME ZONE', 'RAW', 'ROWID']);
  assert.deepEqual(result.metaData.slice(0, 2).map((column) => [column.name, column.precision, column.scale]),
    [['PRICE', 10, 2], ['ANY_NUMBER', 0, -127]]);
  assert.deepEqual(result.rows[0], [
    12345678.91, '-.000123456789012345678901234567890123', 1.5, 0.1, 'AB  ', 'Ada',
    new Date('1999-12-31T23:59:58Z'), new Date('2024-02-29T12:34:56.123Z'),
    // 12:34:56.5 at +05:30 is 07:04:56.5 UTC.
    new Date('2024-02-29T07:04:56.500Z'), new Date('2024-02-29T12:34:56Z'), Buffer.from('00ff10', 'hex'),
    // Object 75, file 4, block 300, slot 9 in the base-64 digits of a ROWID.
    'AAAABLAAEAAAAEsAAJ']);
  assert.deepEqual(result.rows[1], Array(12).fill(null));
});

test('describes national text and LOBs, and reads the LOBs', async (t) => {
  const server = await StandIn.startWithWorkload(t);
  const connection = await server.connect();
  t.after(() => connection.close());
  const result = await connection.execute('SELECT * FROM DOCS');
  assert.deepEqual(result.metaData.map((column) => column.dbTypeName), ['NVARCHAR2', 'CLOB', 'NCLOB', 'BLOB']);
  const [title, body, note, image] = result.rows[0];
  assert.equal(title, 'Grüße, €100');
  // Each LOB arrives as a locator with its length ahead of it, and is read with calls of its own.
  assert.deepEqual([body.length, note.length, image.length], [20, 18, 4]);
  assert.equal(await body.getData(), 'A CLOB of plain text');
  assert.equal(await note.getData(), 'Ein NCLOB: Grüße €');
  assert.deepEqual(await image.getData(), Buffer.from('00ff10ab', 'hex'));
  assert.deepEqual(result.rows[1], [null, null, null, null]);
  for (const lob of [body, note, image]) {
    lob.destroy();
  }
  // Asked for as text and bytes, the LOBs come inline in the rows. Thin keeps what an execute prefetches as it came
  // and defines the columns only for the fetches after it: the describing execute of a query with LOB columns
  // brings the describe alone, and the rows follow the define.
  await server.command('requests');
  const inline = await connection.execute('SELECT BODY, NOTE, IMAGE FROM DOCS', [], { fetchInfo: {
    BODY: { type: oracledb.STRING }, NOTE: { type: oracledb.STRING }, IMAGE: { type: oracledb.BUFFER } } });
  assert.deepEqual(inline.rows, [['A CLOB of plain text', 'Ein NCLOB: Grüße €', Buffer.from('00ff10ab', 'hex')],
    [null, null, null]]);
  const calls = (await server.requests()).filter((request) => request.kind === 'call');
  assert.deepEqual(calls.map((call) => [call.text, call.fields.defines ?? '']), [['execute', ''],
    ['execute', '8:2147483647:1 8:2147483647:2 24:2147483647:0'], ['fetch', '']]);
});

test('calls a procedure with OUT binds, and one that opens a REF CURSOR', async (t) => {
  const server = await StandIn.startWithWorkload(t);
  const connection = await server.connect();
  t.after(() => connection.close());
  const call = await connection.execute('BEGIN RAISE_SALARIES(:dept, :pct, :raised, :note); END;', {
    dept: 10, pct: 10, raised: { dir: oracledb.BIND_OUT, type: oracledb.NUMBER },
    note: { dir: oracledb.BIND_OUT, type: oracledb.STRING, maxSize: 40 },
  });
  assert.deepEqual(call.outBinds, { raised: 3, note: 'raised by 10%' });
  const [received] = await server.command('procedure_calls');
  assert.equal(received['argument.DEPTNO'], '10');
  assert.equal(received['argument.PERCENT'], '10');

  const opened = await connection.execute('BEGIN EMPLOYEES(:rc); END;',
    { rc: { dir: oracledb.BIND_OUT, type: oracledb.CURSOR } });
  const { rc } = opened.outBinds;
  assert.deepEqual(rc.metaData.map((column) => [column.name, column.dbTypeName]),
    [['EMPNO', 'NUMBER'], ['ENAME', 'VARCHAR2']]);
  assert.equal(rc.metaData[0].precision, 4);
  assert.deepEqual(await rc.getRows(), [[7369, 'SMITH'], [7499, 'ALLEN'], [7521, 'WARD']]);
  await rc.close();
});

test('runs DML with its row count, commits and rolls back, and goes on after an error', async (t) => {
  const server = await StandIn.startWithWorkload(t);
  const connection = await server.connect();
  t.after(() => connection.close());
  await server.command('requests');
  const update = await connection.execute('UPDATE EMP SET SAL = SAL * 1.1 WHERE DEPTNO = :1', [10]);
  assert.equal(update.rowsAffected, 3);
  assert.equal((await connection.execute('DELETE FROM EMP WHERE 1 = 0')).rowsAffected, 0);
  await connection.commit();
  await connection.rollback();
  await assert.rejects(connection.execute('SELECT * FROM BROKEN'), /^Error: ORA-01722/);
  // The next call carries the close of the failed statement's cursor in front of it.
  assert.deepEqual((await connection.execute("SELECT 'after' AS A FROM DUAL")).rows, [['after']]);

  const calls = (await server.requests()).filter((request) => request.kind === 'call');
  // The failing query's execute brought the two rows that it prefetches; the fetch after them failed.
  assert.deepEqual(calls.map((call) => call.text), ['execute', 'execute', 'commit', 'rollback', 'execute', 'fetch',
    'closeCursors', 'execute']);
  // The bind went as a NUMBER and was read back as 10.
  assert.equal(calls[0].fields.binds.split(':')[0], '2');
  assert.equal(calls[0].fields['value.1.1'], '10');
});

test('binds a value of each type', async (t) => {
  const server = await StandIn.startWithWorkload(t);
  const connection = await server.connect();
  t.after(() => connection.close());
  await server.command('requests');
  const result = await connection.execute(
    'INSERT INTO BINDS VALUES (:n, :f, :d, :s, :c, :born, :seen, :tz, :raw, :nul)', {
      n: -12.75,
      f: { val: 1.5, type: oracledb.DB_TYPE_BINARY_FLOAT },
      d: { val: 0.1, type: oracledb.DB_TYPE_BINARY_DOUBLE },
      s: 'Ada',
      c: { val: 'AB', type: oracledb.DB_TYPE_CHAR },
      born: { val: new Date('1999-12-31T23:59:58Z'), type: oracledb.DB_TYPE_DATE },
      seen: { val: new Date('2024-02-29T12:34:56.123Z'), type: oracledb.DB_TYPE_TIMESTAMP },
      tz: { val: new Date('2024-02-29T12:34:56.123Z'), type: oracledb.DB_TYPE_TIMESTAMP_TZ },
      raw: Buffer.from('00ff10', 'hex'),
      nul: null,
    });
  assert.equal(result.rowsAffected, 1);
  const [insert] = (await server.requests()).filter((request) => request.text === 'execute');
  // Each bind's type as the server read it, then the values that it decoded by those types.
  assert.deepEqual(insert.fields.binds.split(' ').map((bind) => Number(bind.split(':')[0])),
    [2, 100, 101, 1, 96, 12, 180, 181, 23, 1]);
  assert.deepEqual(JSON.parse(insert.fields.values), [['-12.75', 1.5, 0.1, 'Ada', 'AB', '1999-12-31T23:59:58',
    '2024-02-29T12:34:56.123000', '2024-02-29T12:34:56.123000+00:00', '00ff10', null]]);
});

test('binds national text and LOBs, which it writes into temporary LOBs first', async (t) => {
  const server = await StandIn.startWithWorkload(t);
  const connection = await server.connect();
  t.after(() => connection.close());
  await server.command('requests');
  const result = await connection.execute('INSERT INTO DOCS VALUES (:title, :body, :image)', {
    title: { val: 'Grüße', type: oracledb.DB_TYPE_NVARCHAR },
    body: { val: 'A bound CLOB', type: oracledb.DB_TYPE_CLOB },
    image: { val: Buffer.from('0102', 'hex'), type: oracledb.DB_TYPE_BLOB },
  });
  assert.equal(result.rowsAffected, 1);
  const requests = await server.requests();
  assert.deepEqual(requests.filter((request) => request.text === 'lob').map((request) => request.fields.operation),
    ['create', 'chunkSize', 'write', 'create', 'chunkSize', 'write']);
  const [insert] = requests.filter((request) => request.text === 'execute');
  assert.deepEqual(insert.fields.binds.split(' ').map((bind) => bind.split(':')[0]), ['1', '112', '113']);
  const [title, body, image] = JSON.parse(insert.fields.values)[0];
  assert.equal(title, 'Grüße');
  // The LOBs as the server holds them: the CLOB as UTF-16 (big-endian), the BLOB as its bytes.
  const [[clob], [blob]] = [await server.command('lob', { number: body.lob }),
    await server.command('lob', { number: image.lob })];
  assert.deepEqual([clob.type, clob.wide, clob.data],
    ['112', '1', Buffer.from('A bound CLOB', 'utf16le').swap16().toString('latin1')]);
  assert.deepEqual([blob.type, blob.data], ['113', '\x01\x02']);
});

test('delivers the rows before a fetch that fails, and goes on', async (t) => {
  const server = await StandIn.startWithWorkload(t);
  const connection = await server.connect();
  t.after(() => connection.close());
  const { resultSet } = await connection.execute('SELECT * FROM BROKEN', [],
    { resultSet: true, fetchArraySize: 2, prefetchRows: 0 });
  const rows = [];
  // The third row fails with ORA-01722: the first two arrive before it.
  await assert.rejects(async () => {
    for (let row = await resultSet.getRow(); row; row = await resultSet.getRow()) {
      rows.push(row[0]);
    }
  }, (error) => error.errorNum === 1722);
  assert.deepEqual(rows, [1, 2]);
  await resultSet.close();
  assert.deepEqual((await connection.execute("SELECT 'next' AS X FROM DUAL")).rows, [['next']]);
});

test('stops a long call with a break, and runs the next one', async (t) => {
  const server = await StandIn.startWithWorkload(t);
  const connection = await server.connect();
  t.after(() => connection.close());
  const started = Date.now();
  const running = connection.execute('SELECT * FROM SLOW');
  await server.command('await_request', { match: 'execute' });
  await connection.break();
  await assert.rejects(running, (error) => error.errorNum === 1013);
  assert.ok(Date.now() - started < 10000, 'the call ran to its end');
  assert.deepEqual((await connection.execute("SELECT 'next' AS X FROM DUAL")).rows, [['next']]);
  const markers = (await server.requests()).filter((request) => request.kind === 'marker');
  assert.deepEqual(markers.map((marker) => marker.text), ['break', 'reset']);
});

StandIn.prototype.dissection = async function dissection() {
  const records = await this.command('dissect');
  return {
    messages: records.filter((r) => r.record === 'message').map((r) => r.text),
    faults: records.filter((r) => r.record === 'fault').map((r) => r.text),
  };
};
