// java -cp derbyclient.jar DerbyRows.java PORT ROUNDS ROWS: reads the benchmark's rows with Derby's own network
// client, once unmeasured and then ROUNDS times on one connection, touching every value, and prints for each measured
// round its milliseconds, the digest of its values and its rows. The digest is the benchmark's own, so that the
// driver's figures and these are known to come from the same values.
// After them it reads the rows once more, outside the measure, and prints "every" and the digest of every value,
// the one that the driver's SQLGetData loop takes in a run of its own (bench/row_buffers.h, everyValue).

import java.sql.Connection;
import java.sql.DriverManager;
import java.sql.ResultSet;
import java.sql.Statement;
import java.sql.Timestamp;
import java.time.LocalDateTime;

public class DerbyRows {
    static final String QUERY = "SELECT I, B, F, D, T, V, N FROM BENCH_ROWS";

    /**
     * The sum of the text's UTF-16 code units, each weighted by its place: the first once, the second twice, ... The
     * unit at skip, if any, is not counted.
     */
    static long textDigest(String text, int skip) {
        long sum = 0;
        long place = 0;
        for (int at = 0; at < text.length(); ++at) {
            if (at != skip) {
                sum += ++place * text.charAt(at);
            }
        }
        return sum;
    }

    /**
     * The digest of a decimal's text, which does not count a zero before the point that has no digit before it: "0.5"
     * and ".5" are the same value, and the driver writes the second.
     */
    static long decimalDigest(String text) {
        final int sign = text.startsWith("-") ? 1 : 0;
        return textDigest(text, text.startsWith("0.", sign) ? sign : -1);
    }

    /** Reads the rows once more, outside the measure, and gives the digest of every value; ends on a wrong count. */
    static long everyValue(Connection connection, String query, long expected) throws Exception {
        long digest = 0;
        long rows = 0;
        try (Statement statement = connection.createStatement(); ResultSet result = statement.executeQuery(query)) {
            while (result.next()) {
                final int integer = result.getInt(1);
                final long bigInteger = result.getLong(2);
                final double real = result.getDouble(3);
                final String decimal = result.getBigDecimal(4).toPlainString();
                final Timestamp timestamp = result.getTimestamp(5);
                final String narrow = result.getString(6);
                final String wide = result.getString(7);
                final LocalDateTime clock = timestamp.toLocalDateTime();
                ++rows;
                digest += rows * (integer + bigInteger + Double.doubleToRawLongBits(real) + decimalDigest(decimal) +
                                  clock.getYear() * 10000000000L + clock.getMonthValue() * 100000000L +
                                  clock.getDayOfMonth() * 1000000L + clock.getHour() * 10000L +
                                  clock.getMinute() * 100L + clock.getSecond() + timestamp.getNanos() +
                                  textDigest(narrow, -1) + textDigest(wide, -1));
            }
        }
        if (rows != expected) {
            System.err.println(rows + " rows");
            System.exit(1);
        }
        return digest;
    }

    public static void main(String[] arguments) throws Exception {
        final int port = Integer.parseInt(arguments[0]);
        final int rounds = Integer.parseInt(arguments[1]);
        final long expected = Long.parseLong(arguments[2]);
        final String url = "jdbc:derby://127.0.0.1:" + port + "/TESTDB;user=TESTER;password=Stand-in 1";
        try (Connection connection = DriverManager.getConnection(url)) {
            for (int round = 0; round <= rounds; ++round) {
                final long start = System.nanoTime();
                long digest = 0;
                long rows = 0;
                try (Statement statement = connection.createStatement();
                     ResultSet result = statement.executeQuery(QUERY)) {
                    while (result.next()) {
                        digest += result.getInt(1);
                        digest += result.getLong(2);
                        digest += (long) result.getDouble(3);
                        final String decimal = result.getBigDecimal(4).toPlainString();
                        digest += decimal.charAt(decimal.length() - 1);
                        final Timestamp timestamp = result.getTimestamp(5);
                        digest += timestamp.getNanos();
                        digest += result.getString(6).charAt(19);
                        digest += result.getString(7).charAt(19);
                        ++rows;
                    }
                }
                final double milliseconds = (System.nanoTime() - start) / 1e6;
                if (rows != expected) {
                    System.err.println(rows + " rows");
                    System.exit(1);
                }
                if (round > 0) {
                    System.out.printf("%.1f %s %d%n", milliseconds, Long.toUnsignedString(digest), rows);
                }
            }
            System.out.println("every " + Long.toUnsignedString(everyValue(connection, QUERY, expected)));
        }
    }
}
