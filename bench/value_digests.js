'use strict';
// The pieces of the benchmark's digests (bench/row_buffers.h) that the Node.js peers take alike.

// The code unit at the index, as the driver's buffers hold it; 0 past the end.
function unitAt(text, index) {
  return index >= 0 && index < text.length ? text.charCodeAt(index) : 0;
}

// The sum of the text's UTF-16 code units, each weighted by its place: the first once, the second twice, and so on.
// The unit at skip, if any, is not counted.
function textDigest(text, skip) {
  let sum = 0;
  let place = 0;
  for (let at = 0; at < text.length; at += 1) {
    if (at !== skip) {
      place += 1;
      sum += place * text.charCodeAt(at);
    }
  }
  return sum;
}

// The digest of a decimal's text, which does not count a zero before the point that has no digit before it: "0.5" and
// ".5" are the same value, and the driver writes the second.
function decimalDigest(text) {
  const sign = text.startsWith('-') ? 1 : 0;
  return textDigest(text, text.startsWith('0.', sign) ? sign : -1);
}

// The double's 64 bits, through a view of the same memory.
const real = new Float64Array(1);
const realBits = new BigUint64Array(real.buffer);
function doubleBits(value) {
  real[0] = value;
  return realBits[0];
}

module.exports = { unitAt, textDigest, decimalDigest, doubleBits };
