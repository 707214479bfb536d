// Engine-wide definitions.
