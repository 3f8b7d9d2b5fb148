# peer_probe: the control API's peer check under the real system calls
# (tests/e2e/api_peer.test.py).
kirrin_e2e_program(peer_probe peer_probe.cpp)
target_link_libraries(peer_probe PRIVATE kirrin_platform)
