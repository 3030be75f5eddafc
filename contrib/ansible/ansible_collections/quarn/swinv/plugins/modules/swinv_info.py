# SPDX-License-Identifier: Apache-2.0
# Copyright: Quarn

from __future__ import absolute_import, division, print_function
__metaclass__ = type

DOCUMENTATION = r'''
---
module: swinv_info
short_description: Gather the components of the swinv registry, and the system packages, as facts
version_added: 1.0.0
description:
  - Runs the host's C(swinv) tool with C(--json) and returns the registered components as the fact
    C(swinv_components), each with its C(broken) mark (what it misses, or null when it is whole), and the
    broken ones' identities as C(swinv_broken_components).
  - With I(system=true), also returns the system's packages as the fact C(packages), in the shape of
    M(ansible.builtin.package_facts), so that playbooks written for that module work unchanged. Unlike
    M(ansible.builtin.package_facts), packages of one name from dpkg and from rpm are both kept.
  - Never changes anything, and never reports C(changed).
author:
  - Quarn (@quarn)
options:
  system:
    description:
      - Also gather the system's packages (C(swinv list --system)) as the fact C(packages).
    type: bool
    default: false
  admindir:
    description:
      - Read the dpkg packages from the dpkg database in this directory (the tool's C(--admindir)).
    type: path
  rpmdbpath:
    description:
      - Read the rpm packages from the rpm database in this directory (the tool's C(--rpmdbpath)).
    type: path
extends_documentation_fragment:
  - quarn.swinv.swinv
attributes:
  check_mode:
    support: full
    description: Reads only, so it runs the same in check mode.
  diff_mode:
    support: none
    description: Changes nothing.
  facts:
    support: full
    description: Returns C(swinv_components), C(swinv_broken_components) and with I(system) C(packages).
notes:
  - The C(packages) entries of dpkg packages have C(source=apt), as M(ansible.builtin.package_facts) with
    the apt manager gives them, but no C(category) or C(origin), which dpkg's status file does not hold.
seealso:
  - module: quarn.swinv.swinv_component
  - module: ansible.builtin.package_facts
'''

EXAMPLES = r'''
- name: Gather the registry and the system's packages
  quarn.swinv.swinv_info:
    system: true

- name: Fail when a component is broken
  ansible.builtin.assert:
    that: ansible_facts.swinv_broken_components | length == 0

- name: Works as with ansible.builtin.package_facts
  ansible.builtin.debug:
    msg: "libc6 {{ ansible_facts.packages['libc6'][0].version }}"
  when: "'libc6' in ansible_facts.packages"
'''

RETURN = r'''
ansible_facts:
  description: The facts gathered.
  returned: always
  type: complex
  contains:
    swinv_components:
      description:
        - The registered components, as C(swinv list --json) gives them (C(id), C(instance), C(version),
          C(type), C(displayNames), C(parent), C(required), C(data), C(broken), ...).
      returned: always
      type: list
      elements: dict
      sample:
        - id: com.example.editor
          instance: 1
          version: "2.4"
          type: product
          broken: "parent=com.example.suite/1/10"
    swinv_broken_components:
      description: The broken components as C(ID/INSTANCE).
      returned: always
      type: list
      elements: str
      sample: ["com.example.editor/1"]
    packages:
      description:
        - The system's packages, a name mapping to a list of installed instances, as
          M(ansible.builtin.package_facts) gives them.
      returned: when I(system=true)
      type: dict
      sample:
        libc6:
          - name: libc6
            version: "2.36-9+deb12u14"
            arch: amd64
            source: apt
        kernel:
          - name: kernel
            version: "5.14.0"
            release: "427.el9"
            epoch: null
            arch: x86_64
            source: rpm
'''

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.quarn.swinv.plugins.module_utils.swinv import COMMON_ARGUMENT_SPEC, SwinvTool


def package_manager(record):
    data = record.get('data') or {}
    manager = data.get('package-manager')
    if manager:
        return manager
    # Records of a dpkg reader that predates the key.
    return 'dpkg' if 'dpkg.architecture' in data else 'unknown'


def package_entry(record):
    """One installed instance, as ansible.builtin.package_facts describes it."""
    data = record.get('data') or {}
    manager = package_manager(record)
    if manager == 'rpm':
        epoch = data.get('rpm.epoch')
        return dict(name=record['id'], version=data.get('rpm.version', record.get('version')),
                    release=data.get('rpm.release'), epoch=int(epoch) if epoch is not None else None,
                    arch=data.get('rpm.arch'), source='rpm')
    if manager == 'dpkg':
        return dict(name=record['id'], version=record.get('version'), arch=data.get('dpkg.architecture'),
                    source='apt')
    return dict(name=record['id'], version=record.get('version'), source=manager)


def main():
    argument_spec = dict(COMMON_ARGUMENT_SPEC)
    argument_spec.update(
        system=dict(type='bool', default=False),
        admindir=dict(type='path'),
        rpmdbpath=dict(type='path'),
    )
    module = AnsibleModule(argument_spec=argument_spec, supports_check_mode=True)
    tool = SwinvTool(module)

    components = tool.json(['list', '--json'], 'list')
    broken = ['%s/%d' % (c['id'], c['instance']) for c in components if c.get('broken') is not None]
    facts = dict(swinv_components=components, swinv_broken_components=broken)

    if module.params['system']:
        args = ['list', '--system', '--json']
        if module.params['admindir'] is not None:
            args += ['--admindir', module.params['admindir']]
        if module.params['rpmdbpath'] is not None:
            args += ['--rpmdbpath', module.params['rpmdbpath']]
        packages = {}
        for record in tool.json(args, 'list --system'):
            packages.setdefault(record['id'], []).append(package_entry(record))
        facts['packages'] = packages

    module.exit_json(changed=False, ansible_facts=facts)


if __name__ == '__main__':
    main()
