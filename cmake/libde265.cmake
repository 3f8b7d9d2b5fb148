# libde265 builds made by scripts/build-libde265 (imported targets).
