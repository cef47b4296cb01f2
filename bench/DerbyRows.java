// java -cp derbyclient.jar DerbyRows.java PORT ROUNDS ROWS: reads the benchmark's rows with Derby's own network
// client, once unmeasured and then ROUNDS times on one connection, touching every value, and prints for each measured
// round its milliseconds, the digest of its values and its rows. The digest is the benchmark's own, so that the
// driver's figures and these are known to come from the same values.

import java.sql.Connection;
import java.sql.DriverManager;
import java.sql.ResultSet;
import java.sql.Statement;
import java.sql.Timestamp;

public class DerbyRows {
    static final String QUERY = "SELECT I, B, F, D, T, V, N FROM BENCH_ROWS";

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
        }
    }
}
