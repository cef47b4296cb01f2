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

StandIn.prototype.dissection = async function dissection() {
  const records = await this.command('dissect');
  return {
    messages: records.filter((r) => r.record === 'message').map((r) => r.text),
    faults: records.filter((r) => r.record === 'fault').map((r) => r.text),
  };
};
