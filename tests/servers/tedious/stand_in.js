'use strict';
// Starts the stand-in server, talks to its control channel, and wraps tedious in promises.

const { Connection, Request } = require('tedious');
const { ControlChannel } = require('../standin/control_channel');

class StandIn extends ControlChannel {
  constructor() {
    super();
    this.connections = [];
  }

  static start(t, settings = {}) {
    return super.start(t, 'sqlserver', settings);
  }

  closeClients() {
    this.connections.forEach((connection) => connection.close());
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
