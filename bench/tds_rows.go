// tds_rows PORT ROUNDS ROWS QUERYFILE: reads the query's rows with go-mssqldb through database/sql, once unmeasured
// and then ROUNDS times on one connection, touching every value, and prints for each measured round its
// milliseconds, the digest of its values and its rows. The digest is the benchmark's own, so that the driver's
// figures and these are known to come from the same values.
// After them it reads the rows once more, outside the measure, and prints "every" and the digest of every value,
// the one that the driver's SQLGetData loop takes in a run of its own (bench/row_buffers.h, everyValue).
package main

import (
	"database/sql"
	"fmt"
	"math"
	"os"
	"strconv"
	"time"
	"unicode/utf8"

	_ "github.com/denisenkom/go-mssqldb"
)

// unitAt gives the UTF-16 code unit at the index of the text, which is held in UTF-8, as the driver's wide buffer
// would hold it; 0 past its end.
func unitAt(text []byte, index int) uint64 {
	units := 0
	for len(text) > 0 {
		r, size := utf8.DecodeRune(text)
		text = text[size:]
		if r >= 0x10000 {
			if units == index {
				return uint64(0xD800 + ((r - 0x10000) >> 10))
			}
			if units+1 == index {
				return uint64(0xDC00 + ((r - 0x10000) & 0x3FF))
			}
			units += 2
			continue
		}
		if units == index {
			return uint64(r)
		}
		units++
	}
	return 0
}

func byteAt(text []byte, index int) uint64 {
	if index < 0 || index >= len(text) {
		return 0
	}
	return uint64(text[index])
}

func round(db *sql.DB, query string) (uint64, int64, error) {
	rows, err := db.Query(query)
	if err != nil {
		return 0, 0, err
	}
	defer rows.Close()
	var (
		integer      int32
		bigInteger   int64
		real         float64
		decimal      sql.RawBytes
		timestamp    time.Time
		narrow, wide sql.RawBytes
		digest       uint64
		count        int64
	)
	for rows.Next() {
		if err := rows.Scan(&integer, &bigInteger, &real, &decimal, &timestamp, &narrow, &wide); err != nil {
			return 0, 0, err
		}
		digest += uint64(int64(integer)) + uint64(bigInteger) + uint64(real) + byteAt(decimal, len(decimal)-1) +
			uint64(timestamp.Nanosecond()) + byteAt(narrow, 19) + unitAt(wide, 19)
		count++
	}
	return digest, count, rows.Err()
}

// textDigest gives the sum of the text's UTF-16 code units, as the driver's wide buffer would hold them, each weighted
// by its place: the first once, the second twice, and so on. The text is held in UTF-8; its character at skip, if any,
// is not counted.
func textDigest(text []byte, skip int) uint64 {
	var sum, place uint64
	for at := 0; len(text) > 0; at++ {
		if at == skip {
			text = text[1:]
			continue
		}
		r, size := rune(text[0]), 1
		if r >= utf8.RuneSelf {
			r, size = utf8.DecodeRune(text)
		}
		text = text[size:]
		if r >= 0x10000 {
			place++
			sum += place * uint64(0xD800+((r-0x10000)>>10))
			place++
			sum += place * uint64(0xDC00+((r-0x10000)&0x3FF))
			continue
		}
		place++
		sum += place * uint64(r)
	}
	return sum
}

// decimalDigest gives the digest of a decimal's text, which does not count a zero before the point that has no digit
// before it: "0.5" and ".5" are the same value, and the driver writes the second.
func decimalDigest(text []byte) uint64 {
	sign := 0
	if len(text) > 0 && text[0] == '-' {
		sign = 1
	}
	if len(text) >= sign+2 && text[sign] == '0' && text[sign+1] == '.' {
		return textDigest(text, sign)
	}
	return textDigest(text, -1)
}

// everyValue reads the rows once more, outside the measure, and gives the digest of every value.
func everyValue(db *sql.DB, query string) (uint64, int64, error) {
	rows, err := db.Query(query)
	if err != nil {
		return 0, 0, err
	}
	defer rows.Close()
	var (
		integer      int32
		bigInteger   int64
		real         float64
		decimal      sql.RawBytes
		timestamp    time.Time
		narrow, wide sql.RawBytes
		digest       uint64
		count        int64
	)
	for rows.Next() {
		if err := rows.Scan(&integer, &bigInteger, &real, &decimal, &timestamp, &narrow, &wide); err != nil {
			return 0, 0, err
		}
		year, month, day := timestamp.Date()
		hour, minute, second := timestamp.Clock()
		clock := uint64(year)*10000000000 + uint64(month)*100000000 + uint64(day)*1000000 + uint64(hour)*10000 +
			uint64(minute)*100 + uint64(second)
		count++
		digest += uint64(count) * (uint64(int64(integer)) + uint64(bigInteger) + math.Float64bits(real) +
			decimalDigest(decimal) + clock + uint64(timestamp.Nanosecond()) + textDigest(narrow, -1) + textDigest(wide, -1))
	}
	return digest, count, rows.Err()
}

func main() {
	if len(os.Args) != 5 {
		fmt.Fprintln(os.Stderr, "usage: tds_rows PORT ROUNDS ROWS QUERYFILE")
		os.Exit(2)
	}
	port := os.Args[1]
	rounds, _ := strconv.Atoi(os.Args[2])
	expected, _ := strconv.ParseInt(os.Args[3], 10, 64)
	query, err := os.ReadFile(os.Args[4])
	if err != nil {
		fmt.Fprintln(os.Stderr, err)
		os.Exit(1)
	}
	db, err := sql.Open("mssql", "server=127.0.0.1;port="+port+
		";user id=tester;password=Stand-in 1;database=test;encrypt=disable;packet size=16384")
	if err != nil {
		fmt.Fprintln(os.Stderr, err)
		os.Exit(1)
	}
	defer db.Close()
	db.SetMaxOpenConns(1)
	for r := 0; r <= rounds; r++ {
		start := time.Now()
		digest, count, err := round(db, string(query))
		elapsed := time.Since(start)
		if err != nil {
			fmt.Fprintln(os.Stderr, err)
			os.Exit(1)
		}
		if count != expected {
			fmt.Fprintf(os.Stderr, "%d rows\n", count)
			os.Exit(1)
		}
		if r > 0 {
			fmt.Printf("%.1f %d %d\n", float64(elapsed.Nanoseconds())/1e6, digest, count)
		}
	}
	digest, count, err := everyValue(db, string(query))
	if err != nil {
		fmt.Fprintln(os.Stderr, err)
		os.Exit(1)
	}
	if count != expected {
		fmt.Fprintf(os.Stderr, "%d rows\n", count)
		os.Exit(1)
	}
	fmt.Printf("every %d\n", digest)
}
