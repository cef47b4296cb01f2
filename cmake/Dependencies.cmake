# What the libraries link. OpenSSL and GSS-API are bound at run time and so are not here.
set(THREADS_PREFER_PTHREAD_FLAG ON)
find_package(Threads REQUIRED)
find_package(ICU REQUIRED COMPONENTS uc)
find_library(ODBCINST_LIBRARY odbcinst REQUIRED)
