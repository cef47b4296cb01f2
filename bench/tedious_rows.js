'use strict';
// node tedious_rows.js PORT ROUNDS ROWS QUERYFILE: reads the query's rows with tedious, once unmeasured and then
// ROUNDS times on one connection, touching every value, and prints for each measured round its milliseconds, from
// the request to its end, the digest of its values and its rows. The digest is the benchmark's own, so that the
// driver's figures and these are known to come from the same values.
// After them it reads the rows once more, outside the measure, and prints "every" and the digest of every value,
// the one that the driver's SQLGetData loop takes in a run of its own (bench/row_buffers.h, everyValue).

const fs = require('node:fs');
const { unitAt, textDigest, decimalDigest, doubleBits } = require('./value_digests');
const { Connection, Request } = require('tedious');

const [port, rounds, rows, queryFile] = process.argv.slice(2);
const query = fs.readFileSync(queryFile, 'utf8');

const connection = new Connection({
  server: '127.0.0.1',
  authentication: { type: 'default', options: { userName: 'tester', password: 'Stand-in 1' } },
  options: { port: Number(port), database: 'test', encrypt: false, packetSize: 16384, rowCollectionOnDone: false,
    rowCollectionOnRequestCompletion: false, useColumnNames: false },
});

// Reads the rows, handing each to onRow, and gives their count once they have all come.
function readRows(onRow) {
  return new Promise((resolve, reject) => {
    let count = 0;
    const request = new Request(query, (error) => {
      if (error) {
        reject(error);
      } else if (count !== Number(rows)) {
        reject(new Error(`${count} rows`));
      } else {
        resolve(count);
      }
    });
    request.on('row', (columns) => {
      count += 1;
      onRow(columns, count);
    });
    connection.execSqlBatch(request);
  });
}

async function round() {
  let digest = 0n;
  const start = process.hrtime.bigint();
  const count = await readRows((columns) => {
    // Each value is looked at, as the other readers look at theirs. The bigint and the timestamp's fraction need
    // more than a double's 53 bits; tedious gives a bigint as text, and a datetime2 as a Date of milliseconds with
    // the rest in nanosecondsDelta (seconds).
    const decimal = columns[3].value.toFixed(4);
    const timestamp = columns[4].value;
    const nanoseconds = (timestamp.getTime() % 1000) * 1e6 + Math.round((timestamp.nanosecondsDelta || 0) * 1e9);
    const small = columns[0].value + Math.trunc(columns[2].value) + unitAt(decimal, decimal.length - 1) +
      nanoseconds + unitAt(columns[5].value, 19) + unitAt(columns[6].value, 19);
    digest += BigInt(columns[1].value) + BigInt(small);
  });
  return { milliseconds: Number(process.hrtime.bigint() - start) / 1e6, digest, count };
}

// Reads the rows once more, outside the measure, and gives the digest of every value.
async function everyValue() {
  let digest = 0n;
  await readRows((columns, count) => {
    // The bigint, the double's bits and the sum need more than a double's 53 bits; tedious gives a datetime2 as a
    // Date of milliseconds (in UTC) with the rest in nanosecondsDelta (seconds). What fits in 53 bits is summed as a
    // number first.
    const decimal = columns[3].value.toFixed(4);
    const timestamp = columns[4].value;
    const nanoseconds = (timestamp.getTime() % 1000) * 1e6 + Math.round((timestamp.nanosecondsDelta || 0) * 1e9);
    const clock = timestamp.getUTCFullYear() * 1e10 + (timestamp.getUTCMonth() + 1) * 1e8 +
      timestamp.getUTCDate() * 1e6 + timestamp.getUTCHours() * 1e4 + timestamp.getUTCMinutes() * 100 +
      timestamp.getUTCSeconds();
    const small = columns[0].value + decimalDigest(decimal) + clock + nanoseconds + textDigest(columns[5].value, -1) +
      textDigest(columns[6].value, -1);
    digest += BigInt(count) * (BigInt(columns[1].value) + doubleBits(columns[2].value) + BigInt(small));
  });
  return digest;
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
    console.log(`every ${BigInt.asUintN(64, await everyValue())}`);
  } catch (failure) {
    console.error(failure.message);
    process.exit(1);
  }
  connection.close();
});
connection.connect();
