#include "sequencer/HandlerChain.h"

#include "instructions/GestProgInstCourante.h"
#include "instructions/GestSync.h"
#include "programming/GestProgBootExt.h"
#include "programming/GestProgHEX.h"
#include "programming/GestProgJTAG.h"
#include "programming/GestProgRozuReve.h"

std::vector<std::unique_ptr<TGestProg>> MakeHandlerChain(HandlerServices& services)
{
    std::vector<std::unique_ptr<TGestProg>> chain;
    chain.push_back(std::make_unique<TGestSync>(services));
    chain.push_back(std::make_unique<TGestProgBootExt>(services));
    chain.push_back(std::make_unique<TGestProgRozuReve>(services));
    chain.push_back(std::make_unique<TGestProgHEX>(services));
    chain.push_back(std::make_unique<TGestProgJTAG>(services));
    chain.push_back(std::make_unique<TGestInstCourante>(services));
    return chain;
}
