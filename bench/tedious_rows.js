'use strict';
// node tedious_rows.js PORT ROUNDS ROWS QUERYFILE: reads the query's rows with tedious, ROUNDS times on one
// connection, and prints the milliseconds of each round, from the request to its end.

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

function round() {
  return new Promise((resolve, reject) => {
    let count = 0;
    let digest = 0;
    const start = process.hrtime.bigint();
    const request = new Request(query, (error) => {
      if (error) {
        reject(error);
      } else if (count !== Number(rows)) {
        reject(new Error(`${count} rows`));
      } else {
        resolve(Number(process.hrtime.bigint() - start) / 1e6);
      }
    });
    request.on('row', (columns) => {
      // Each value is looked at, as the other readers look at theirs.
      for (const column of columns) {
        digest += column.value === null ? 0 : 1;
      }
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
    for (let i = 0; i < Number(rounds); i += 1) {
      console.log((await round()).toFixed(1));
    }
  } catch (failure) {
    console.error(failure.message);
    process.exit(1);
  }
  connection.close();
});
connection.connect();
