'use strict';
// Starts the stand-in server, talks to its control channel, and wraps tedious in promises.

const { spawn } = require('node:child_process');
const path = require('node:path');
const readline = require('node:readline');
const { Connection, Request } = require('tedious');

class StandIn {
  // The server ends with the test, which fails if any request was malformed.
  static async start(t, settings = {}) {
    const server = new StandIn();
    const words = Object.entries(settings).map(([name, value]) => `${name}=${value}`);
    server.process = spawn(process.env.PYTHON ?? 'python3', ['-B', '-m', 'sqlserver', ...words],
      { cwd: path.dirname(__dirname), stdio: ['pipe', 'pipe', 'inherit'] });
    server.lines = readline.createInterface({ input: server.process.stdout })[Symbol.asyncIterator]();
    server.connections = [];
    t.after(() => server.stop());
    [{ host: server.host, port: server.port }] = await server.readAnswer();
    return server;
  }

  async stop() {
    const violations = await this.command('violations');
    this.connections.forEach((connection) => connection.close());
    this.process.kill();
    if (violations.length) {
      throw new Error(violations[0].text);
    }
  }

  command(name, fields = {}) {
    const words = Object.entries(fields).map(([key, value]) => `${key}=${Buffer.from(`${value}`).toString('hex')}`);
    this.process.stdin.write([name, ...words].join(' ') + '\n');
    return this.readAnswer();
  }

  async readAnswer() {
    const records = [];
    for (;;) {
      const [record, ...words] = (await this.lines.next()).value.split(' ');
      const fields = Object.fromEntries(
        words.map((word) => word.split('=')).map(([key, value]) => [key, Buffer.from(value, 'hex').toString()]));
      if (record === 'ok') {
        return records;
      }
      if (record === 'error') {
        throw new Error(fields.text);
      }
      records.push({ record, ...fields });
    }
  }

  async sql(text) {
    return (await this.command('sql', { text })).map((row) => row.text);
  }

  connect(options = {}, authentication = { type: 'default', options: { userName: 'tester', password: 'Stand-in 1' } }) {
    const address = options.instanceName ? {} : { port: Number(this.port) };
    const connection = new Connection({
      server: this.host,
      authentication,
      options: { encrypt: false, trustServerCertificate: true, requestTimeout: 0, ...address, ...options },
    });
    connection.on('error', () => {});
    this.connections.push(connection);
    return settle((done) => connection.connect(done)).then(() => connection);
  }
}

function settle(start) {
  return new Promise((resolve, reject) => start((error, value) => (error ? reject(error) : resolve(value))));
}

// `method` is execSql, execSqlBatch or callProcedure. `prepare` may add parameters and listeners.
async function run(connection, text, prepare = () => {}, method = 'execSql') {
  const result = { rows: [], outputs: {} };
  result.count = await settle((done) => {
    const request = new Request(text, done);
    request.on('row', (cells) => result.rows.push(cells.map((cell) => cell.value)));
    request.on('returnValue', (name, value) => { result.outputs[name] = value; });
    request.on('doneProc', (count, more, status) => { result.status = status; });
    prepare(request);
    connection[method](request);
  });
  return result;
}

module.exports = { StandIn, run, settle };
