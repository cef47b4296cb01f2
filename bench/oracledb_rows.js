'use strict';
// node oracledb_rows.js PORT ROUNDS ROWS QUERYFILE: reads the query's rows with node-oracledb in its Thin mode, once
// unmeasured and then ROUNDS times on one connection, touching every value, and prints for each measured round its
// milliseconds, from the execute to the last row, the digest of its values and its rows. The digest is the
// benchmark's own, so that the driver's figures and these are known to come from the same values.
// After them it reads the rows once more, outside the measure, and prints "every" and the digest of every value,
// the one that the driver's SQLGetData loop takes in a run of its own (bench/row_buffers.h, everyValue).
// Thin gives a TIMESTAMP as a Date, to the millisecond: both digests count the fraction so, and the driver's are taken
// alike for this peer. The dates are read in UTC, which the caller sets as the time zone.

const fs = require('node:fs');
const { unitAt, textDigest, decimalDigest, doubleBits } = require('./value_digests');
const oracledb = require('oracledb');

const [port, rounds, rows, queryFile] = process.argv.slice(2);
const query = fs.readFileSync(queryFile, 'utf8');
// Rows a round trip: as many as the driver's rowsets hold.
const fetchArraySize = 1000;

// Reads the rows, handing each to onRow, and gives their count once they have all come.
async function readRows(connection, onRow) {
  const result = await connection.execute(query, [], { resultSet: true, fetchArraySize, prefetchRows: fetchArraySize });
  let count = 0;
  try {
    for (let batch = await result.resultSet.getRows(); batch.length > 0; batch = await result.resultSet.getRows()) {
      for (const row of batch) {
        count += 1;
        onRow(row, count);
      }
    }
  } finally {
    await result.resultSet.close();
  }
  if (count !== Number(rows)) {
    throw new Error(`${count} rows`);
  }
  return count;
}

async function round(connection) {
  let digest = 0n;
  const start = process.hrtime.bigint();
  const count = await readRows(connection, (row) => {
    // Each value is looked at, as the other readers look at theirs. The bigint may need more than a double's 53
    // bits; the decimal goes to text at its scale, as the driver's buffer holds it.
    const decimal = row[3].toFixed(4);
    const small = row[0] + Math.trunc(row[2]) + unitAt(decimal, decimal.length - 1) + row[4].getMilliseconds() * 1e6 +
      unitAt(row[5], 19) + unitAt(row[6], 19);
    digest += BigInt(row[1]) + BigInt(small);
  });
  return { milliseconds: Number(process.hrtime.bigint() - start) / 1e6, digest, count };
}

// Reads the rows once more, outside the measure, and gives the digest of every value.
async function everyValue(connection) {
  let digest = 0n;
  await readRows(connection, (row, count) => {
    // The bigint, the double's bits and the sum need more than a double's 53 bits. What fits in 53 bits is summed as
    // a number first.
    const decimal = row[3].toFixed(4);
    const timestamp = row[4];
    const clock = timestamp.getUTCFullYear() * 1e10 + (timestamp.getUTCMonth() + 1) * 1e8 +
      timestamp.getUTCDate() * 1e6 + timestamp.getUTCHours() * 1e4 + timestamp.getUTCMinutes() * 100 +
      timestamp.getUTCSeconds();
    const small = row[0] + decimalDigest(decimal) + clock + timestamp.getUTCMilliseconds() * 1e6 +
      textDigest(row[5], -1) + textDigest(row[6], -1);
    digest += BigInt(count) * (BigInt(row[1]) + doubleBits(row[2]) + BigInt(small));
  });
  return digest;
}

async function main() {
  const connection = await oracledb.getConnection({
    // Each round parses the query anew: the stand-in server does not take a cached cursor's execute again.
    user: 'scott', password: 'tiger', connectString: `127.0.0.1:${port}/ORCL`, connectTimeout: 20, stmtCacheSize: 0,
  });
  try {
    for (let i = 0; i <= Number(rounds); i += 1) {
      const result = await round(connection);
      if (i > 0) {
        console.log(`${result.milliseconds.toFixed(1)} ${BigInt.asUintN(64, result.digest)} ${result.count}`);
      }
    }
    console.log(`every ${BigInt.asUintN(64, await everyValue(connection))}`);
  } finally {
    await connection.close();
  }
}

main().catch((failure) => {
  console.error(failure.message);
  process.exit(1);
});
