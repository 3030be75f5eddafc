# SPDX-License-Identifier: Apache-2.0
# Copyright: Quarn
"""The options every module of the collection takes, documented once (module_utils/swinv.py reads them)."""

from __future__ import absolute_import, division, print_function
__metaclass__ = type


class ModuleDocFragment(object):
    DOCUMENTATION = r'''
options:
  root:
    description:
      - The registry root (the tool's C(--root)). Unset, the tool's default (C(INSTDB_ROOT), else
        C(/var/lib/swinv) for root, else the user's own registry).
    type: path
  executable:
    description:
      - The C(swinv) program to run. Unset, C(swinv) is looked for on the C(PATH).
    type: path
'''
