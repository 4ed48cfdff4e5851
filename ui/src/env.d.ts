declare module 'virtual:deployment' {
  const deployment: {
    apiOrigin: string;
    webSite: string;
    gameServerAddress: string;
    realmlistHost: string;
    chatSite: string;
    chatCdn: string;
    guildId: string;
    fileHostDomain: string;
  };
  export default deployment;
}
