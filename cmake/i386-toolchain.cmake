# 32-bit x86 with the host's compiler. The tests run under qemu where the kernel does not start 32-bit programs.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)

# SSE arithmetic rounds a double as x86-64 does; the x87 unit would give other digits.
set(CMAKE_CXX_FLAGS_INIT "-m32 -msse2 -mfpmath=sse")

find_program(QEMU_I386 qemu-i386 REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR "${QEMU_I386}")
