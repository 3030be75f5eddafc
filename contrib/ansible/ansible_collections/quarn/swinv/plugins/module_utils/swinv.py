# SPDX-License-Identifier: Apache-2.0
# Copyright: Quarn
"""Runs the installed swinv tool for the collection's modules: never the registry's database directly."""

from __future__ import absolute_import, division, print_function
__metaclass__ = type

import json

# The options every module of the collection takes (documented in doc_fragments/swinv.py).
COMMON_ARGUMENT_SPEC = dict(
    root=dict(type='path'),
    executable=dict(type='path'),
)


class SwinvTool(object):
    """The swinv command of one host, for one registry root (the tool's default when root is None)."""

    def __init__(self, module):
        self.module = module
        self.executable = module.params['executable'] or module.get_bin_path('swinv', required=True)
        self.root = module.params['root']

    def run(self, args, data=None):
        """Runs swinv with the root first; returns (rc, stdout, stderr)."""
        command = [self.executable]
        if self.root is not None:
            command += ['--root', self.root]
        command += args
        return self.module.run_command(command, data=data, binary_data=data is not None, encoding='utf-8')

    def fail(self, what, rc, out, err):
        """Fails the task with the tool's own reason (its stderr)."""
        reason = err.strip() or out.strip() or 'exit status %d' % rc
        self.module.fail_json(msg='swinv %s failed: %s' % (what, reason), rc=rc, stdout=out, stderr=err)

    def json(self, args, what):
        """Runs swinv with arguments that make it print JSON; fails the task when it fails."""
        rc, out, err = self.run(args)
        if rc != 0:
            self.fail(what, rc, out, err)
        self.relay(err)
        try:
            return json.loads(out)
        except ValueError as e:
            self.module.fail_json(msg='swinv %s printed no JSON: %s' % (what, e), rc=rc, stdout=out, stderr=err)

    def relay(self, err):
        """What the tool said on stderr although it succeeded, as the task's warnings."""
        for line in err.splitlines():
            if line.strip():
                self.module.warn(line)
