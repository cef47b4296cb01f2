'use strict';
// node tedious_rows.js PORT ROUNDS ROWS QUERYFILE: reads the query's rows with tedious, once unmeasured and then
// ROUNDS times on one connection, touching every value, and prints for each measured round its milliseconds, from
// the request to its end, the digest of its values and its rows. The digest is the benchmark's own, so that the
// driver's figures and these are known to come from the same values.

const fs = require('node:fs');
const { Connection, Request } = require('tedious');

const [port, rounds, rows, queryFile] = process.argv.slice(2);
const query = fs.readFileSync(queryFile, 'utf8');

const connection = new Connection({
  server: '127.0.0.1',
  authentication: { type: 'default', options: { userName: 'tester', password: 'Stand-in 1' } },
  options: { port: Number(port), database: 'test', encrypt: false, packetSize: 16384, rowCollectionOnDone: false,
    rowCollectionOnRequestCompletion: false, useColumnNames: false },
});

// The code unit at the index, as the driver's buffers hold it; 0 past the end.
function unitAt(text, index) {
  return index >= 0 && index < text.length ? text.charCodeAt(index) : 0;
}

function round() {
  return new Promise((resolve, reject) => {
    let count = 0;
    let digest = 0n;
    const start = process.hrtime.bigint();
    const request = new Request(query, (error) => {
      if (error) {
        reject(error);
      } else if (count !== Number(rows)) {
        reject(new Error(`${count} rows`));
      } else {
        resolve({ milliseconds: Number(process.hrtime.bigint() - start) / 1e6, digest, count });
      }
    });
    request.on('row', (columns) => {
      // Each value is looked at, as the other readers look at theirs. The bigint and the timestamp's fraction need
      // more than a double's 53 bits; tedious gives a bigint as text, and a datetime2 as a Date of milliseconds with
      // the rest in nanosecondsDelta (seconds).
      const decimal = columns[3].value.toFixed(4);
      const timestamp = columns[4].value;
      const nanoseconds = (timestamp.getTime() % 1000) * 1e6 + Math.round((timestamp.nanosecondsDelta || 0) * 1e9);
      const small = columns[0].value + Math.trunc(columns[2].value) + unitAt(decimal, decimal.length - 1) +
        nanoseconds + unitAt(columns[5].value, 19) + unitAt(columns[6].value, 19);
      digest += BigInt(columns[1].value) + BigInt(small);
      count += 1;
    });
    connection.execSqlBatch(request);
  });
}

connection.on('connect', async (error) => {
  if (error) {
    console.error(error.message);
    process.exit(1);
  }
  try {
    for (let i = 0; i <= Number(rounds); i += 1) {
      const result = await round();
      if (i > 0) {
        console.log(`${result.milliseconds.toFixed(1)} ${BigInt.asUintN(64, result.digest)} ${result.count}`);
      }
    }
  } catch (failure) {
    console.error(failure.message);
    process.exit(1);
  }
  connection.close();
});
connection.connect();
