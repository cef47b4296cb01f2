// java -cp jtds.jar TdsRows.java PORT ROUNDS ROWS QUERYFILE: reads the query's rows with the jTDS JDBC driver, once
// unmeasured and then ROUNDS times on one connection, touching every value, and prints for each measured round its
// milliseconds, the digest of its values and its rows. The digest is the benchmark's own, so that the driver's
// figures and these are known to come from the same values.

import java.nio.file.Files;
import java.nio.file.Path;
import java.sql.Connection;
import java.sql.DriverManager;
import java.sql.ResultSet;
import java.sql.Statement;
import java.sql.Timestamp;
import java.util.Properties;

public class TdsRows {
    static long charAt(String text, int index) {
        return text != null && index >= 0 && index < text.length() ? text.charAt(index) : 0;
    }

    public static void main(String[] arguments) throws Exception {
        final int port = Integer.parseInt(arguments[0]);
        final int rounds = Integer.parseInt(arguments[1]);
        final long expected = Long.parseLong(arguments[2]);
        final String query = Files.readString(Path.of(arguments[3]));
        Class.forName("net.sourceforge.jtds.jdbc.Driver");
        final Properties properties = new Properties();
        properties.setProperty("user", "tester");
        properties.setProperty("password", "Stand-in 1");
        properties.setProperty("packetSize", "16384");
        final String url = "jdbc:jtds:sqlserver://127.0.0.1:" + port + "/test";
        try (Connection connection = DriverManager.getConnection(url, properties)) {
            for (int round = 0; round <= rounds; ++round) {
                final long start = System.nanoTime();
                long digest = 0;
                long rows = 0;
                try (Statement statement = connection.createStatement();
                     ResultSet result = statement.executeQuery(query)) {
                    while (result.next()) {
                        digest += result.getInt(1);
                        digest += result.getLong(2);
                        digest += (long)result.getDouble(3);
                        final String decimal = result.getBigDecimal(4).toPlainString();
                        digest += charAt(decimal, decimal.length() - 1);
                        final Timestamp timestamp = result.getTimestamp(5);
                        digest += timestamp.getNanos();
                        digest += charAt(result.getString(6), 19);
                        digest += charAt(result.getString(7), 19);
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
