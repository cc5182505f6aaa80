// A network layer that runs the completions of every socket of the process.
#pragma once

class COrvelBaseLayer {
public:
    virtual ~COrvelBaseLayer() = default;
    virtual bool Start() = 0;
    virtual bool Stop() = 0;
};
