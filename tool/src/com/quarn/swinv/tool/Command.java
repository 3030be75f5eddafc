package com.quarn.swinv.tool;

import com.quarn.swinv.core.RegistryNotAvailableException;

/**
 * One parsed command, ready to run against the registry. Parsing happens
 * before the native library is loaded, so a bad command line never touches
 * the registry.
 */
interface Command {

    /**
     * Carries the command out.
     *
     * @return the process exit code
     */
    int run(Streams streams) throws RegistryNotAvailableException;
}
