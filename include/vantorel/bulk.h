#ifndef VANTOREL_BULK_H
#define VANTOREL_BULK_H

/*
 * The functions that the drivers export besides ODBC's, and the drivers' own connection and statement attributes.
 *
 * The bulk functions take the driver's own connection handle, not the driver manager's. An application asks the
 * driver manager for it with SQLGetInfo(connection, SQL_DRIVER_HDBC, &driverHandle, sizeof driverHandle, NULL), and
 * finds the functions with dlopen() of the driver's file and dlsym(). (The driver manager's SQL_DRIVER_HLIB value is
 * not a handle that dlsym() takes.)
 *
 * An 8-bit function takes text in the connection's application code page (IANAAppCodePage); a wide one takes text in
 * the connection's wide code page: UTF-16 unless attribute VANTOREL_ATTR_WIDE_ENCODING says otherwise. Every text is
 * terminated by a NUL. Each function but the two that read diagnostics clears the diagnostics of the connection
 * handle; GetBulkDiagRec and GetBulkDiagRecW read them, one record at a time, as SQLGetDiagRec does.
 */

#include <sql.h>
#include <sqlext.h>

/* Empty for an application. */
#ifndef VANTOREL_BULK_API
#define VANTOREL_BULK_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The type of the bulk functions, for the pointers that dlsym() gives. */

typedef SQLRETURN (*VantorelExportTableToFile)(SQLHDBC connection, const SQLCHAR* tableName, const SQLCHAR* dataFile,
                                               SQLINTEGER codePage, SQLUINTEGER errorTolerance,
                                               SQLUINTEGER warningTolerance, const SQLCHAR* logFile);
typedef SQLRETURN (*VantorelExportTableToFileW)(SQLHDBC connection, const SQLWCHAR* tableName, const SQLWCHAR* dataFile,
                                                SQLINTEGER codePage, SQLUINTEGER errorTolerance,
                                                SQLUINTEGER warningTolerance, const SQLWCHAR* logFile);
typedef SQLRETURN (*VantorelValidateTableFromFile)(SQLHDBC connection, const SQLCHAR* tableName,
                                                   const SQLCHAR* descriptionFile, SQLCHAR* messages,
                                                   SQLINTEGER bufferLength, SQLINTEGER* messageCount);
typedef SQLRETURN (*VantorelValidateTableFromFileW)(SQLHDBC connection, const SQLWCHAR* tableName,
                                                    const SQLWCHAR* descriptionFile, SQLWCHAR* messages,
                                                    SQLINTEGER bufferLength, SQLINTEGER* messageCount);
typedef SQLRETURN (*VantorelLoadTableFromFile)(SQLHDBC connection, const SQLCHAR* tableName, const SQLCHAR* dataFile,
                                               SQLUINTEGER errorTolerance, SQLUINTEGER warningTolerance,
                                               const SQLCHAR* descriptionFile, const SQLCHAR* logFile,
                                               const SQLCHAR* failedRowsFile, SQLUINTEGER startRow,
                                               SQLUINTEGER rowCount, SQLUINTEGER readBufferSize);
typedef SQLRETURN (*VantorelLoadTableFromFileW)(SQLHDBC connection, const SQLWCHAR* tableName, const SQLWCHAR* dataFile,
                                                SQLUINTEGER errorTolerance, SQLUINTEGER warningTolerance,
                                                const SQLWCHAR* descriptionFile, const SQLWCHAR* logFile,
                                                const SQLWCHAR* failedRowsFile, SQLUINTEGER startRow,
                                                SQLUINTEGER rowCount, SQLUINTEGER readBufferSize);
typedef SQLRETURN (*VantorelGetBulkDiagRec)(SQLSMALLINT handleType, SQLHDBC connection, SQLSMALLINT recNumber,
                                            SQLCHAR* sqlState, SQLINTEGER* nativeError, SQLCHAR* messageText,
                                            SQLSMALLINT bufferLength, SQLSMALLINT* textLength);
typedef SQLRETURN (*VantorelGetBulkDiagRecW)(SQLSMALLINT handleType, SQLHDBC connection, SQLSMALLINT recNumber,
                                             SQLWCHAR* sqlState, SQLINTEGER* nativeError, SQLWCHAR* messageText,
                                             SQLSMALLINT bufferLength, SQLSMALLINT* textLength);

/*
 * Writes the rows of "SELECT * FROM tableName" into dataFile, in the code page with the IANA number codePage (106
 * UTF-8, 1013 UTF-16BE, 1014 UTF-16LE, 4 ISO-8859-1, ...), with an XML description of its columns beside it (the
 * data file's name with ".xml" in place of its extension) and a side file for each value that is too long to stay in
 * the data file. dataFile must not exist yet. The export stops, and still succeeds, once more errors or warnings than
 * the tolerances allow have been posted. logFile, which may be null, receives the diagnostics and a summary.
 *
 * tableName is one or more parts joined by ".", "..", "/" or "@", each plain, in double quotes or in brackets;
 * anything else is refused with SQLSTATE 42000.
 */
VANTOREL_BULK_API SQLRETURN ExportTableToFile(SQLHDBC connection, const SQLCHAR* tableName, const SQLCHAR* dataFile,
                                              SQLINTEGER codePage, SQLUINTEGER errorTolerance,
                                              SQLUINTEGER warningTolerance, const SQLCHAR* logFile);
VANTOREL_BULK_API SQLRETURN ExportTableToFileW(SQLHDBC connection, const SQLWCHAR* tableName, const SQLWCHAR* dataFile,
                                               SQLINTEGER codePage, SQLUINTEGER errorTolerance,
                                               SQLUINTEGER warningTolerance, const SQLWCHAR* logFile);

/*
 * Compares the description file with the columns of the table. Each finding is a line in messages, whose size
 * bufferLength counts bytes (characters for the wide function); messageCount receives the number of lines.
 */
VANTOREL_BULK_API SQLRETURN ValidateTableFromFile(SQLHDBC connection, const SQLCHAR* tableName,
                                                  const SQLCHAR* descriptionFile, SQLCHAR* messages,
                                                  SQLINTEGER bufferLength, SQLINTEGER* messageCount);
VANTOREL_BULK_API SQLRETURN ValidateTableFromFileW(SQLHDBC connection, const SQLWCHAR* tableName,
                                                   const SQLWCHAR* descriptionFile, SQLWCHAR* messages,
                                                   SQLINTEGER bufferLength, SQLINTEGER* messageCount);

/*
 * Loads the rows of dataFile into the table, from row startRow (counted from 1) on, at most rowCount of them, reading
 * readBufferSize KiB at a time. A null descriptionFile is looked for beside the data file, an empty one reads the
 * data file without a description. Rows that fail go into failedRowsFile, which may be null, byte for byte.
 */
VANTOREL_BULK_API SQLRETURN LoadTableFromFile(SQLHDBC connection, const SQLCHAR* tableName, const SQLCHAR* dataFile,
                                              SQLUINTEGER errorTolerance, SQLUINTEGER warningTolerance,
                                              const SQLCHAR* descriptionFile, const SQLCHAR* logFile,
                                              const SQLCHAR* failedRowsFile, SQLUINTEGER startRow, SQLUINTEGER rowCount,
                                              SQLUINTEGER readBufferSize);
VANTOREL_BULK_API SQLRETURN LoadTableFromFileW(SQLHDBC connection, const SQLWCHAR* tableName, const SQLWCHAR* dataFile,
                                               SQLUINTEGER errorTolerance, SQLUINTEGER warningTolerance,
                                               const SQLWCHAR* descriptionFile, const SQLWCHAR* logFile,
                                               const SQLWCHAR* failedRowsFile, SQLUINTEGER startRow,
                                               SQLUINTEGER rowCount, SQLUINTEGER readBufferSize);

/*
 * handleType must be SQL_HANDLE_DBC. sqlState takes six units; bufferLength and textLength count units of the target
 * code page: the application code page, or for the wide function the wide code page (whose 8-bit text the buffers
 * then hold). A message passes with at most 2047 characters.
 */
VANTOREL_BULK_API SQLRETURN GetBulkDiagRec(SQLSMALLINT handleType, SQLHDBC connection, SQLSMALLINT recNumber,
                                           SQLCHAR* sqlState, SQLINTEGER* nativeError, SQLCHAR* messageText,
                                           SQLSMALLINT bufferLength, SQLSMALLINT* textLength);
VANTOREL_BULK_API SQLRETURN GetBulkDiagRecW(SQLSMALLINT handleType, SQLHDBC connection, SQLSMALLINT recNumber,
                                            SQLWCHAR* sqlState, SQLINTEGER* nativeError, SQLWCHAR* messageText,
                                            SQLSMALLINT bufferLength, SQLSMALLINT* textLength);

/* Connection attributes. */

/* The code page of SQLWCHAR text: VANTOREL_WIDE_UTF16 (the default), VANTOREL_WIDE_UTF8, or VANTOREL_WIDE_APPLICATION
 * for the application code page. */
#define VANTOREL_ATTR_WIDE_ENCODING 1061
#define VANTOREL_WIDE_APPLICATION 0
#define VANTOREL_WIDE_UTF16 1
#define VANTOREL_WIDE_UTF8 2
/* The code page of SQL text that an 8-bit application passes: 1 the application code page, 2 UTF-16, 3 UTF-8. */
#define VANTOREL_ATTR_SQL_TEXT_ENCODING 1062
/* Closes connection pools: 0 the connection's own pool, 1 every pool. */
#define VANTOREL_ATTR_POOL_CONTROL 1068
#define VANTOREL_POOL_CLOSE_THIS 0
#define VANTOREL_POOL_CLOSE_ALL 1

/* Statement attributes. */

/* Set with the address of a 32-bit integer, which receives the number of rows of the result. */
#define VANTOREL_ATTR_RESULT_ROW_COUNT 1047
/* Writes the result of a static cursor at once into the XML record-set file whose UTF-16 name is the value. */
#define VANTOREL_ATTR_PERSIST_AS_XML 1053
/* How the record set is written: VANTOREL_PERSIST_INLINE_SCHEMA or VANTOREL_PERSIST_SEPARATE_SCHEMA. */
#define VANTOREL_ATTR_PERSIST_MODE 1054
#define VANTOREL_PERSIST_INLINE_SCHEMA 1
#define VANTOREL_PERSIST_SEPARATE_SCHEMA 2
/* Writes the open result at once into the bulk data file whose UTF-16 name is the value, as ExportTableToFile does,
 * with the settings of VANTOREL_ATTR_EXPORT_OPTIONS. */
#define VANTOREL_ATTR_EXPORT_FILE 1055
/* Set with the address of a VantorelExportOptions, with the length SQL_LEN_BINARY_ATTR(sizeof(VantorelExportOptions)),
 * before VANTOREL_ATTR_EXPORT_FILE. The structure is read again at each export. */
#define VANTOREL_ATTR_EXPORT_OPTIONS 1056

typedef struct VantorelExportOptions {
    SQLINTEGER version;          /* VANTOREL_EXPORT_OPTIONS_VERSION */
    SQLINTEGER codePage;         /* IANA number of the data file's code page */
    SQLINTEGER writesLog;        /* not 0: a log beside the data file, named as it with ".log" for ".csv" */
    SQLINTEGER errorTolerance;   /* errors allowed before the export stops */
    SQLINTEGER warningTolerance; /* warnings allowed before the export stops */
} VantorelExportOptions;
#define VANTOREL_EXPORT_OPTIONS_VERSION 1

#ifdef __cplusplus
}
#endif

#endif
