# SPDX-License-Identifier: Apache-2.0
# What fleets run swinv with (included by packaging/install.cmake):
#   Tool     the systemd service and timer that refresh the Prometheus metrics
#   Ansible  the collection quarn.swinv (package swinv-ansible)

# The units name the installed launcher; the build keeps a copy for the tests.
set(SWINV_UNIT_BINDIR ${CMAKE_INSTALL_FULL_BINDIR})
configure_file(${CMAKE_CURRENT_LIST_DIR}/../tool/systemd/swinv-metrics.service.in
  ${CMAKE_BINARY_DIR}/contrib/systemd/swinv-metrics.service @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/../tool/systemd/swinv-metrics.timer
  ${CMAKE_BINARY_DIR}/contrib/systemd/swinv-metrics.timer COPYONLY)
# Debian's place for a package's units, under the prefix (/usr/lib/systemd/system).
install(FILES ${CMAKE_BINARY_DIR}/contrib/systemd/swinv-metrics.service
    ${CMAKE_BINARY_DIR}/contrib/systemd/swinv-metrics.timer
  DESTINATION lib/systemd/system COMPONENT Tool)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/prometheus/swinv-alerts.yml
  DESTINATION ${SWINV_INSTALL_DOCDIR}/examples COMPONENT Tool)

# --- Ansible: the collection quarn.swinv ------------------------------------------
#   Ansible  /usr/share/ansible/collections/ansible_collections/quarn/swinv
# ansible-core's default collection path holds /usr/share/ansible/collections.
# The package is the controller's: the modules run swinv on the managed hosts.
set(SWINV_ANSIBLE_COLLECTION ${CMAKE_CURRENT_LIST_DIR}/ansible/ansible_collections/quarn/swinv)
install(DIRECTORY ${SWINV_ANSIBLE_COLLECTION}/
  DESTINATION ${CMAKE_INSTALL_DATADIR}/ansible/collections/ansible_collections/quarn/swinv
  COMPONENT Ansible
  PATTERN tests EXCLUDE
  PATTERN __pycache__ EXCLUDE
  PATTERN "*.pyc" EXCLUDE)
# Its package, with copyright and changelog: packaging/cpack.cmake.
