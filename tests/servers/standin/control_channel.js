'use strict';
// A stand-in server in a process of its own, reached through its control channel (standin/control.py): each command
// is a line of name=hexadecimal words, each answer records of the same form ended by "ok" or "error".

const { spawn } = require('node:child_process');
const path = require('node:path');
const readline = require('node:readline');

class ControlChannel {
  // Runs `python3 -m <module>` with the settings; the server ends with the test, which fails if any request was
  // malformed.
  static async start(t, module, settings = {}) {
    const server = new this();
    const words = Object.entries(settings).map(([name, value]) => `${name}=${value}`);
    server.process = spawn(process.env.PYTHON ?? 'python3', ['-B', '-m', module, ...words],
      { cwd: path.dirname(__dirname), stdio: ['pipe', 'pipe', 'inherit'] });
    server.lines = readline.createInterface({ input: server.process.stdout })[Symbol.asyncIterator]();
    t.after(() => server.stop());
    [{ host: server.host, port: server.port }] = await server.readAnswer();
    return server;
  }

  // Closes what the test left open; called before the process ends.
  closeClients() {}

  async stop() {
    const violations = await this.command('violations');
    this.closeClients();
    this.process.kill();
    if (violations.length) {
      throw new Error(`malformed requests: ${violations.map((violation) => violation.text).join('; ')}`);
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
}

module.exports = { ControlChannel };
